#pragma once
#include <cstdint>
#include <string>

// The display name of a device's input register: the model's full name of
// it, else the user's name of its input with the model's label ("Дверь (D1)"),
// else the label, else "Регистр <key>".
std::wstring registerName(std::int32_t endpointId, std::uint16_t key);

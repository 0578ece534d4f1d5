#pragma once
#include <cstdint>
#include <string>

// The display name of a device's input register, as HTML: the model's full
// name of it, else the user's name of its input (escaped: it is the device's
// text) with the model's label ("Дверь (D1)"), else the label, else
// "Регистр <key>". The model's names and labels are HTML already.
std::wstring registerName(std::int32_t endpointId, std::uint16_t key);

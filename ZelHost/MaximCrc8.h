#pragma once
// The Dallas/Maxim CRC-8 (reflected polynomial 0x8C, initial value 0, no
// final XOR) that guards every device text string slot.
#include <cstddef>
#include <cstdint>

std::uint8_t maximCrc8(const std::uint8_t* bytes, std::size_t count);

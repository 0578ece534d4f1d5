#pragma once
#include <cstdint>
#include <span>

// The checks the firmware makes on written data, written here on their own
// (not taken from the product) so that the simulator catches the product's
// mistakes instead of repeating them.

// Check word of a block write: the shared seed XORed with each big-endian
// word of the data; a last odd byte is the high byte of a word.
std::uint16_t simBlockCheckWord(std::span<const std::uint8_t> data);

// Dallas/Maxim CRC-8 (reflected polynomial 0x8C, initial value 0, no final
// XOR): the check byte of a device string slot.
std::uint8_t simCrc8(std::span<const std::uint8_t> bytes);

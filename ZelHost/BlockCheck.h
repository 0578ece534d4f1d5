#pragma once
#include <cstdint>

// Seed of the check word in front of every block write (function 16 with a
// check word and a length word before the block data): the check word is
// this value XORed with each big-endian 16-bit word of the data. The device
// firmware starts its check from the same value and refuses a block whose
// check word differs.
inline constexpr std::uint16_t zelBlockCheckSeed = 0x3C5A;

/*
 * Bitwise CRC-8: each byte is XORed in, then eight right shifts fold in 0x8C whenever a set bit
 * drops out.
 */
#include "ZelHost/MaximCrc8.h"

std::uint8_t maximCrc8(const std::uint8_t* bytes, std::size_t count)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x01) != 0 ? static_cast<std::uint8_t>((crc >> 1) ^ 0x8C) : static_cast<std::uint8_t>(crc >> 1);
    }
    return crc;
}

/*
 * Computes the two check values the simulated firmware verifies on writes: a block's XOR check
 * word and a string slot's CRC-8.
 */
#include "tools/simulator/SimChecks.h"

#include "ZelHost/BlockCheck.h"

std::uint16_t simBlockCheckWord(std::span<const std::uint8_t> data)
{
    std::uint16_t check = zelBlockCheckSeed;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        // A missing partner byte is 0: data {0x12, 0x34, 0x56} XORs the seed with 0x1234, then
        // 0x5600.
        const std::uint16_t low = i + 1 < data.size() ? data[i + 1] : 0;
        check ^= static_cast<std::uint16_t>(data[i] << 8 | low);
    }
    return check;
}

std::uint8_t simCrc8(std::span<const std::uint8_t> bytes)
{
    std::uint8_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint8_t>((crc >> 1) ^ 0x8C) : static_cast<std::uint8_t>(crc >> 1);
    }
    return crc;
}

#include "ZelHost/ModbusCrc.h"

#include <array>

namespace {

// The usual pair of tables, one per result byte, generated from the
// reflected polynomial. With them the CRC costs two look-ups per byte.
struct CrcTables
{
    std::array<std::uint8_t, 256> high{};
    std::array<std::uint8_t, 256> low{};
};

constexpr CrcTables makeTables()
{
    CrcTables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        t.low[i] = static_cast<std::uint8_t>(crc);
        t.high[i] = static_cast<std::uint8_t>(crc >> 8);
    }
    return t;
}

constexpr CrcTables kTables = makeTables();

} // namespace

std::uint16_t modbusCrc16(ByteCursor bytes)
{
    std::uint8_t low = 0xFF;
    std::uint8_t high = 0xFF;
    for (const std::uint8_t* p = bytes.cur; p < bytes.end; ++p) {
        const std::uint8_t i = low ^ *p;
        low = high ^ kTables.low[i];
        high = kTables.high[i];
    }
    return static_cast<std::uint16_t>(high << 8 | low);
}

/*
 * Checks formatSerialNumber against a table of 32-bit values and the exact text each must give.
 * Some become a longer code ending in the value's low four hex digits; the rest keep their eight
 * upper-case hex digits.
 */
#include "ZelHost/SerialNumber.h"

#include <gtest/gtest.h>

TEST(SerialNumber, Text)
{
    struct Case {
        std::uint32_t serial;
        const char* text;
    };
    const Case cases[] = {
        {0xF1112345, "2023K7AA2345"},
        {0xF2100001, "2022K7BA0001"},
        {0xF2200ABC, "2022K7BB0ABC"},
        {0xF3140000, "2026K7CA0000"},
        {0xF41AFFFF, "2032K7DAFFFF"},
        {0xF5100000, "2022K7EA0000"},
        {0xF52FBEEF, "2037K7EBBEEF"}, // year nibble 0xF
        {0xF0F12345, "F0F12345"},     // board byte 0x0F is no board
        {0xF1F12345, "F1F12345"},
        {0xE1112345, "E1112345"},     // top nibble not F
        {0x12345678, "12345678"},
        {0x0000ABCD, "0000ABCD"},
        {0xFFFFFFFF, "FFFFFFFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatSerialNumber(c.serial), c.text) << std::hex << c.serial;
}

/*
 * Checks maximCrc8 against the check value for "123456789" and against empty input, and checks
 * that seven bytes followed by their own CRC give zero.
 */
#include "ZelHost/MaximCrc8.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MaximCrc8, MatchesTheDallasCheckValues)
{
    const char* check = "123456789";
    EXPECT_EQ(maximCrc8(reinterpret_cast<const std::uint8_t*>(check), std::strlen(check)), 0xA1);
    EXPECT_EQ(maximCrc8(nullptr, 0), 0x00);
    // Bytes followed by their CRC check to zero.
    std::uint8_t withCrc[8] = {0x28, 0xFF, 0x4C, 0x1B, 0x61, 0x16, 0x04};
    withCrc[7] = maximCrc8(withCrc, 7);
    EXPECT_EQ(maximCrc8(withCrc, 8), 0x00);
}

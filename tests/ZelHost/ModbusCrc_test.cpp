/*
 * Pins modbusCrc16 to three fixed check values and the empty-input value, then compares it with
 * referenceCrc over many buffers.
 */
#include <gtest/gtest.h>

#include <random>

#include "ZelHost/ModbusCrc.h"
#include "ModbusTestBytes.h"

using namespace modbustest;

TEST(ModbusCrc, PublishedCheckValues)
{
    const std::string digits = "123456789";
    EXPECT_EQ(modbusCrc16(ByteCursor(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size())), 0x4B37);
    EXPECT_EQ(modbusCrc16(range(hexBytes("01 03 00 00 00 0A"))), 0xCDC5);
    EXPECT_EQ(modbusCrc16(range(hexBytes("11 03 00 6B 00 03"))), 0x8776);
    // Empty input returns the initial register value unchanged.
    EXPECT_EQ(modbusCrc16(ByteCursor()), 0xFFFF);
}

TEST(ModbusCrc, TablesAgreeWithBitwiseDefinitionForEveryByteValue)
{
    std::mt19937 random(20240611);
    Bytes data(300);
    for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(round == 0 ? i : random());
        EXPECT_EQ(modbusCrc16(range(data)), referenceCrc(data.data(), data.size())) << "round " << round;
    }
}

/*
 * Checks the PDU kind predicates and parsers on hex inputs: read requests must be exactly five
 * bytes with the right function, parsers fill the address and quantity from big-endian words, and
 * reply predicates need a function match and consistent lengths.
 */
#include <gtest/gtest.h>

#include "ZelHost/ModbusPduKind.h"
#include "ModbusTestBytes.h"

using namespace modbustest;

TEST(ModbusPduKind, ReadRequestsNeedExactlyFiveBytes)
{
    EXPECT_TRUE(isReadCoilsRequest(range(hexBytes("01 00 13 00 25"))));
    EXPECT_TRUE(isReadDiscreteInputsRequest(range(hexBytes("02 00 13 00 25"))));
    EXPECT_TRUE(isReadHoldingRegistersRequest(range(hexBytes("03 00 13 00 25"))));
    EXPECT_TRUE(isReadInputRegistersRequest(range(hexBytes("04 00 13 00 25"))));
    // The function byte must match, and a byte too few or too many fails.
    EXPECT_FALSE(isReadHoldingRegistersRequest(range(hexBytes("04 00 13 00 25"))));
    EXPECT_FALSE(isReadHoldingRegistersRequest(range(hexBytes("03 00 13 00"))));
    EXPECT_FALSE(isReadHoldingRegistersRequest(range(hexBytes("03 00 13 00 25 00"))));

    std::uint16_t address = 0;
    std::uint16_t quantity = 0;
    EXPECT_TRUE(parseReadInputRegistersRequest(range(hexBytes("04 07 D0 00 0E")), address, quantity));
    // 07 D0 is 2000 and 00 0E is 14.
    EXPECT_EQ(address, 2000);
    EXPECT_EQ(quantity, 14);
    EXPECT_TRUE(parseReadCoilsRequest(range(hexBytes("01 00 01 00 02")), address, quantity));
    EXPECT_TRUE(parseReadDiscreteInputsRequest(range(hexBytes("02 00 01 00 02")), address, quantity));
    EXPECT_TRUE(parseReadHoldingRegistersRequest(range(hexBytes("03 FF FF 00 7D")), address, quantity));
    EXPECT_EQ(address, 0xFFFF);
    EXPECT_EQ(quantity, 0x7D);
    // A function mismatch returns false, and address and quantity are not checked afterwards.
    EXPECT_FALSE(parseReadHoldingRegistersRequest(range(hexBytes("04 00 01 00 02")), address, quantity));
}

TEST(ModbusPduKind, Replies)
{
    // A bit-read reply passes on the function byte alone.
    EXPECT_TRUE(isReadCoilsReply(range(hexBytes("01"))));
    EXPECT_TRUE(isReadDiscreteInputsReply(range(hexBytes("02 05"))));
    EXPECT_FALSE(isReadCoilsReply(range(hexBytes(""))));
    // The exception form 0x81 of function 01 is not a read-coils reply.
    EXPECT_FALSE(isReadCoilsReply(range(hexBytes("81 02"))));

    EXPECT_TRUE(isReadHoldingRegistersReply(range(hexBytes("03 02 00 05"))));
    // A byte count of zero with no data still passes.
    EXPECT_TRUE(isReadHoldingRegistersReply(range(hexBytes("03 00"))));
    EXPECT_TRUE(isReadInputRegistersReply(range(hexBytes("04 04 00 01 00 02"))));
    // The count says 4, but only 2 data bytes follow.
    EXPECT_FALSE(isReadHoldingRegistersReply(range(hexBytes("03 04 00 05"))));   // count disagrees
    // The counts agree, but a register reply with an odd byte count fails.
    EXPECT_FALSE(isReadHoldingRegistersReply(range(hexBytes("03 01 00"))));      // odd length
    EXPECT_FALSE(isReadInputRegistersReply(range(hexBytes("03 02 00 05"))));
    EXPECT_FALSE(isReadInputRegistersReply(range(hexBytes("04"))));
}

/*
 * Tests AduBuffer, which builds a Modbus PDU (function code, then data) in one buffer and wraps it
 * in place as an RTU frame (unit byte before, CRC after) or a TCP frame (MBAP header before).
 * begin starts a PDU with its function code, the append calls add data and refuse what would not
 * fit, and finishRtu or finishTcp return the frame, which rtuFrame and tcpFrame give back later.
 */
#include <gtest/gtest.h>

#include "ZelHost/AduBuffer.h"
#include "ModbusTestBytes.h"

using namespace modbustest;

TEST(AduBuffer, FramesAreSubRangesOfOneBuffer)
{
    AduBuffer adu;
    adu.begin(0x10);
    adu.appendU16be(0x0001);
    adu.appendU16be(2);
    const std::uint16_t values[] = {0x000A, 0x0102};
    ASSERT_TRUE(adu.appendRegisters(2, values));
    // Unit 0x11, then the 10-byte PDU, then the CRC.
    EXPECT_EQ(hexText(adu.finishRtu(0x11)), "11 10 00 01 00 02 04 00 0A 01 02 C6 F0");
    EXPECT_EQ(adu.pduLength(), 10u);
    // Transaction ABCD, protocol 0, length 0x0B: the unit byte and the 10 PDU bytes.
    EXPECT_EQ(hexText(adu.finishTcp(0xABCD, 0x11)), "AB CD 00 00 00 0B 11 10 00 01 00 02 04 00 0A 01 02");
    EXPECT_EQ(hexText(adu.rtuFrame()), "11 10 00 01 00 02 04 00 0A 01 02 C6 F0");
    EXPECT_EQ(hexText(adu.tcpFrame()), "AB CD 00 00 00 0B 11 10 00 01 00 02 04 00 0A 01 02");
    // The TCP frame starts kUnitOffset bytes before the RTU frame, so both share the unit byte and
    // the PDU.
    EXPECT_EQ(adu.tcpFrame().cur + AduBuffer::kUnitOffset, adu.rtuFrame().cur);
}

TEST(AduBuffer, BitsArePackedLeastSignificantFirstWithAPartialLastByte)
{
    AduBuffer adu;
    adu.begin(0x0F);
    const bool bits[] = {true, false, true, true, false, false, true, true, true, false};
    ASSERT_TRUE(adu.appendBits(10, bits));
    // The first eight bits 1,0,1,1,0,0,1,1 taken low bit first make 0xCD; the last two (1,0) make
    // 0x01; 02 is the byte count.
    EXPECT_EQ(hexText(adu.pdu()), "0F 02 CD 01");
    adu.begin(0x0F);
    ASSERT_TRUE(adu.appendBits(0, bits));
    // Zero bits still write the count byte.
    EXPECT_EQ(hexText(adu.pdu()), "0F 00");
}

TEST(AduBuffer, PduNeverGrowsPast253Bytes)
{
    AduBuffer adu;
    adu.begin(0x41);
    for (int i = 0; i < 251; ++i)
        ASSERT_TRUE(adu.appendU8(0x42));
    // The function code and 251 bytes make 252.
    EXPECT_EQ(adu.pduLength(), 252u);
    // Two bytes would make 254, so the whole value is refused and the length stays 252.
    EXPECT_FALSE(adu.appendU16be(0x4344));
    EXPECT_TRUE(adu.appendU8(0x43));
    EXPECT_FALSE(adu.appendU8(0x44));
    EXPECT_EQ(adu.pduLength(), 253u);
    // 1 unit byte, 253 PDU bytes and 2 CRC bytes make 256.
    EXPECT_EQ(adu.finishRtu(1).size(), 256u);

    adu.begin(0x10);
    const std::uint16_t values[126] = {};
    // 126 registers need a count byte and 252 bytes, past 253; the refusal adds nothing, not even
    // the count.
    EXPECT_FALSE(adu.appendRegisters(126, values));
    EXPECT_EQ(adu.pduLength(), 1u);
    // 125 registers: 1 + 1 + 250 = 252.
    EXPECT_TRUE(adu.appendRegisters(125, values));
    EXPECT_EQ(adu.pduLength(), 252u);
    const bool bits[16] = {};
    // 9 bits need a count byte and 2 data bytes, but only 1 byte is left; 0 bits need only the
    // count byte.
    EXPECT_FALSE(adu.appendBits(9, bits));
    EXPECT_TRUE(adu.appendBits(0, bits));
    EXPECT_EQ(adu.pduLength(), 253u);
}

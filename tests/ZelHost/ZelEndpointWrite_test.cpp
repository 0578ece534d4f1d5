/*
 * Checks the Modbus write-multiple-registers PDUs (function 0x10) that the host builds.
 * Configuration block writes carry a check word and a byte length ahead of the data; plain
 * register writes and clock writes carry data alone. Persistent-memory writes are limited by
 * address range and byte count. zelCheckWriteBlockPayload must accept exactly what the block
 * writer builds, and zelWrittenRegisters reads a first register and data back only from block and
 * string-slot writes.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "ModbusTestBytes.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "qv4/core/Assertions.h"

using modbustest::Bytes;
using modbustest::hexBytes;
using modbustest::hexText;

namespace {

Bytes blockPacket(std::uint16_t reg, const Bytes& data)
{
    return makeWriteBlockPacket(reg, data.data(), data.size());
}

// Gives the bytes 1, 2, ... n with none of them zero, so a dropped byte or a padding byte shows in
// the hex.
Bytes counting(std::size_t n)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    return bytes;
}

// In the first case the layout is: 10, register 0x0898 (2200), 4 registers, 8 bytes, check word 78
// 16, byte length 00 04, then the data. The register count covers the check word, the length and
// the padded data. In the second case the check word is 0x3C5A ^ 0xAB00 = 0x975A.
TEST(BlockWritePacket, CarriesCheckWordLengthAndData)
{
    struct Case
    {
        std::uint16_t reg;
        std::string data;
        std::string pdu;
    } cases[] = {
        // 0x3C5A ^ 0x1234 ^ 0x5678 = 0x7816
        {2200, "12 34 56 78", "10 08 98 00 04 08 78 16 00 04 12 34 56 78"},
        // a last odd byte is the high byte of a word; the packet pads it
        {2400, "AB", "10 09 60 00 03 06 97 5A 00 01 AB 00"},
        // no data: the seed alone
        {3000, "", "10 0B B8 00 02 04 3C 5A 00 00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexText(blockPacket(c.reg, hexBytes(c.data))), c.pdu) << c.data;
}

TEST(BlockWritePacket, HeaderBlockAndSizeLimit)
{
    // The 28-byte block at 2000 gives 38 bytes: a 6-byte header (16 registers, 0x20 bytes), a
    // check word, length 0x1C and the 28 data bytes.
    const Bytes header = counting(28);
    const Bytes pdu = blockPacket(2000, header);
    ASSERT_EQ(pdu.size(), 38u);
    EXPECT_EQ(hexText(Bytes(pdu.begin(), pdu.begin() + 6)), "10 07 D0 00 10 20");
    EXPECT_EQ(hexText(Bytes(pdu.begin() + 6, pdu.begin() + 10)),
              hexText(Bytes{static_cast<std::uint8_t>(zelBlockCheckWord(header.data(), 28) >> 8),
                            static_cast<std::uint8_t>(zelBlockCheckWord(header.data(), 28)), 0x00, 0x1C}));
    EXPECT_EQ(Bytes(pdu.begin() + 10, pdu.end()), header);

    // 80 data bytes make 84 payload bytes in 42 registers (0x54, 0x2A); 81 bytes are refused with
    // an empty packet.
    const Bytes largest = blockPacket(4200, counting(80));
    ASSERT_EQ(largest.size(), 90u);
    EXPECT_EQ(hexText(Bytes(largest.begin(), largest.begin() + 6)), "10 10 68 00 2A 54");
    EXPECT_TRUE(blockPacket(4200, counting(81)).empty());
}

TEST(BlockCheckWord, XorsBigEndianWordsIntoTheSeed)
{
    const Bytes data = hexBytes("01 02 03 04 05");
    // 0x3C5A ^ 0x0102 ^ 0x0304 ^ 0x0500
    EXPECT_EQ(zelBlockCheckWord(data.data(), data.size()), 0x3C5A ^ 0x0102 ^ 0x0304 ^ 0x0500);
    // With no data the check word is the seed 0x3C5A itself.
    EXPECT_EQ(zelBlockCheckWord(nullptr, 0), 0x3C5A);
}

TEST(PlainWritePacket, RegistersRegisterAndClock)
{
    const Bytes three = hexBytes("41 42 43");
    // Plain writes pad an odd last byte the same way but have no check word or length: register
    // 0x1392 is 5010, and three bytes take two registers.
    EXPECT_EQ(hexText(makeWriteRegistersPacket(5010, three.data(), three.size())),
              "10 13 92 00 02 04 41 42 43 00");
    // A single register still goes out as function 0x10 with a count of 1, its value high byte
    // first.
    EXPECT_EQ(hexText(makeWriteRegisterPacket(5399, 0x2A00)), "10 15 17 00 01 02 2A 00");
    // 240 bytes is the largest plain write (6 + 240); 241 is refused.
    EXPECT_EQ(makeWriteRegistersPacket(5000, counting(240).data(), 240).size(), 246u);
    EXPECT_TRUE(makeWriteRegistersPacket(5000, counting(241).data(), 241).empty());

    // 0x18 ^ 0x1E ^ 0x05 = 0x03, 0x0A ^ 0x09 ^ 0x07 = 0x04
    EXPECT_EQ(hexText(makeWriteClockPacket(RtcBlock(24, 10, 30, 9, 5, 7))),
              "10 00 01 00 04 08 18 0A 1E 09 05 07 03 04");
}

// Collects qv4 failure reports as text so the test can check which checks fired; vsnprintf cuts
// any message longer than the 200-byte buffer.
struct FailureLog
{
    std::vector<std::string> reports;

    static bool record(void* context, const char*, std::uint32_t, const char*, const char* format, va_list args)
    {
        char text[200];
        std::vsnprintf(text, sizeof text, format, args);
        static_cast<FailureLog*>(context)->reports.push_back(text);
        return false;
    }
};

TEST(PersistMemoryPacket, AddressRangeAndByteCountRules)
{
    const Bytes data = hexBytes("DE AD BE EF");
    // Persistent address 0x1000 is written at register 0x4000 and 0x1FFE at 0x4FFE; the addresses
    // 0x0FFF and 0x2000 give empty packets.
    EXPECT_EQ(hexText(zelMakeWritePersistMemoryPacket(0x1000, data.data(), 4)), "10 40 00 00 02 04 DE AD BE EF");
    EXPECT_EQ(hexText(zelMakeWritePersistMemoryPacket(0x1FFE, data.data(), 2)), "10 4F FE 00 01 02 DE AD");
    EXPECT_TRUE(zelMakeWritePersistMemoryPacket(0x2000, data.data(), 4).empty());
    EXPECT_TRUE(zelMakeWritePersistMemoryPacket(0x0FFF, data.data(), 4).empty());

    FailureLog failures;
    // The handler records only the calls between here and its reset, so the two range refusals
    // above are outside what this log counts.
    qv4::setFailureHandler(&FailureLog::record, &failures);
    const Bytes many = counting(120);
    const Bytes odd = zelMakeWritePersistMemoryPacket(0x1000, data.data(), 3);
    const Bytes tooLong = zelMakeWritePersistMemoryPacket(0x1000, many.data(), 120);
    // 118 bytes (59 registers) is the largest count accepted; 120 bytes fail the comparison and 3
    // bytes fail the evenness assert.
    const Bytes longest = zelMakeWritePersistMemoryPacket(0x1000, many.data(), 118);
    qv4::setFailureHandler(&qv4::defaultFailureHandler, nullptr);

    EXPECT_TRUE(odd.empty());
    EXPECT_TRUE(tooLong.empty());
    EXPECT_EQ(longest.size(), 6u + 118u);
    // There must be exactly two reports in call order, so the 118-byte call raised none.
    ASSERT_EQ(failures.reports.size(), 2u);
    EXPECT_EQ(failures.reports[0], "Assert failed: (n_bytes & 1) == 0");
    EXPECT_EQ(failures.reports[1], "Comparison failed: n_bytes < 120u");
}

// Drops the 6-byte header (function, register, count, byte count), which leaves the check word,
// the length and the data.
Bytes payloadOf(const Bytes& packet)
{
    return Bytes(packet.begin() + 6, packet.end());
}

TEST(BlockPayloadCheck, AcceptsWhatTheWritersSend)
{
    struct Case
    {
        std::uint16_t reg;
        std::size_t length;
    } good[] = {{2000, 28}, {2200, 6}, {2400, 26}, {2600, 10}, {2800, 10}, {2815, 10}, {3000, 16},
                {3023, 16}, {3600, 64}, {3800, 20}, {4000, 40}, {4200, 64}};
    // Each register listed is the start of a block of the given length, and the payload comes
    // straight from the writer, so any disagreement between writer and checker fails here.
    for (const Case& c : good) {
        const Bytes data = counting(c.length);
        const Bytes payload = payloadOf(blockPacket(c.reg, data));
        EXPECT_TRUE(zelCheckWriteBlockPayload(c.reg, modbustest::range(payload), modbustest::range(data))) << c.reg;
    }
}

TEST(BlockPayloadCheck, RefusesWrongCheckLengthDataOrPlace)
{
    const Bytes data = counting(6);
    const Bytes payload = payloadOf(blockPacket(2200, data));
    auto check = [&](std::uint16_t reg, Bytes p, const Bytes& expected) {
        return zelCheckWriteBlockPayload(reg, modbustest::range(p), modbustest::range(expected));
    };
    ASSERT_TRUE(check(2200, payload, data));

    Bytes badCheck = payload;
    // Flips a bit in the low byte of the check word.
    badCheck[1] ^= 1;
    Bytes otherData = data;
    otherData[5] ^= 1;
    EXPECT_FALSE(check(2200, badCheck, data));
    EXPECT_FALSE(check(2200, payload, otherData));
    EXPECT_FALSE(check(2201, payload, data));        // not at the block's start
    EXPECT_FALSE(check(2000, payload, data));        // the header is 28 bytes
    EXPECT_FALSE(check(4400, payload, data));        // no block there
    // Three bytes cannot hold both a check word and a length.
    EXPECT_FALSE(check(2200, Bytes(payload.begin(), payload.begin() + 3), {}));
    const Bytes odd = counting(5);
    // An odd 5-byte write at 2200 is refused because the block there takes 6 bytes.
    EXPECT_FALSE(check(2200, payloadOf(blockPacket(2200, odd)), odd));
}

} // namespace

// What a save command's packet writes, read back from the packet: the
// device address follower takes a new Modbus address from it.
TEST(WrittenRegisters, GivesTheDataOfABlockOrStringWriteAndNothingOfAnythingElse)
{
    const Bytes general = {0x10, 0x05, 18, 0x05, 0x02, 0x90};
    const Bytes packet = blockPacket(2200, general);
    const Bytes text = {0xA7, 'a', 'b', 0};
    // Only packets that a block writer or a string-slot write produces give data back; the same
    // bytes written to 2200 as plain registers give register 0 and nothing, as do a packet one
    // byte short and an empty one.
    const struct {
        const char* what;
        Bytes packet;
        std::uint16_t firstRegister;
        Bytes data;
    } cases[] = {
        {"a block", packet, 2200, general},
        {"a string slot", makeWriteRegistersPacket(5011, text.data(), text.size()), 5011, text},
        {"a plain register write", makeWriteRegistersPacket(2200, general.data(), general.size()), 0, {}},
        {"a packet cut short", Bytes(packet.begin(), packet.end() - 1), 0, {}},
        {"no packet", Bytes{}, 0, {}},
    };
    for (const auto& c : cases) {
        // The cursor spans the whole PDU; the data comes back as a cur..end range, which is
        // compared byte by byte with what was written.
        const WrittenRegisters written = zelWrittenRegisters(ByteCursor(c.packet.data(), c.packet.size()));
        EXPECT_EQ(written.firstRegister, c.firstRegister) << c.what;
        EXPECT_EQ(Bytes(written.data.cur, written.data.end), c.data) << c.what;
    }
}

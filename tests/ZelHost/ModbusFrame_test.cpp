/*
 * Drives the frame checkers through tables of input bytes, each with the expected FrameCheck
 * result and, for complete frames, the PDU the checker must point at. runCases feeds each input
 * through one checker with an empty output cursor and compares the two. The cases cover bare
 * request and reply PDUs, RTU frames (unit, PDU, CRC) and MBAP frames (transaction, protocol,
 * length, unit, PDU). Helpers build damaged copies of good frames.
 */
#include <gtest/gtest.h>

#include "ZelHost/ModbusFrame.h"
#include "ModbusTestBytes.h"

using namespace modbustest;

namespace {

using Check = FrameCheck (*)(ByteCursor, ByteCursor&);

// One table row; pdu is compared in hex text only when the result is Complete.
struct CheckCase
{
    Bytes input;
    FrameCheck expected;
    const char* pdu; // the output PDU when complete
};

// Every failure message carries the checker name and the input in hex, so a table row can be found
// from the log alone.
void runCases(const char* name, Check check, const std::vector<CheckCase>& cases)
{
    for (const CheckCase& tc : cases) {
        ByteCursor pdu;
        const FrameCheck result = check(range(tc.input), pdu);
        EXPECT_EQ(static_cast<int>(result), static_cast<int>(tc.expected)) << name << ": " << hexText(tc.input);
        // The PDU is compared only when both sides say Complete, so a wrong result reports one
        // failure and not a second, misleading PDU mismatch.
        if (result == FrameCheck::Complete && tc.expected == FrameCheck::Complete) {
            EXPECT_EQ(hexText(pdu), tc.pdu) << name << ": " << hexText(tc.input);
        }
    }
}

// Short aliases keep each table row on one line.
constexpr FrameCheck kComplete = FrameCheck::Complete;
constexpr FrameCheck kIncomplete = FrameCheck::Incomplete;
constexpr FrameCheck kInvalid = FrameCheck::Invalid;
constexpr FrameCheck kCrc = FrameCheck::CrcMismatch;

// Flipping the low bit of the last byte breaks the CRC of an RTU frame without changing its
// length.
Bytes withLastByteFlipped(Bytes bytes)
{
    bytes.back() ^= 0x01;
    return bytes;
}

// Cutting one byte turns a complete frame into a truncated one.
Bytes withoutLastByte(Bytes bytes)
{
    bytes.pop_back();
    return bytes;
}

} // namespace

TEST(ModbusFrame, RequestPduRules)
{
    // Fixed-size functions complete at five bytes, and bytes behind them are left out of the PDU,
    // while 07 and 11 are one byte. For 0F and 10 the byte count must match the quantity: 10 coils
    // need 2 bytes, so a count of 01 is Invalid, and 2 registers need 4 bytes, so 03 is Invalid.
    // 2B needs 0E as its second byte. Functions 00, 09, 2C and exception codes are Invalid as
    // requests.
    runCases("request", checkRequestPdu, {
        {hexBytes(""), kIncomplete, ""},
        {hexBytes("03 00 00 00"), kIncomplete, ""},
        {hexBytes("03 00 00 00 0A"), kComplete, "03 00 00 00 0A"},
        {hexBytes("01 00 13 00 25 FF"), kComplete, "01 00 13 00 25"},  // bytes behind are not part of it
        {hexBytes("02 00 00 00 01"), kComplete, "02 00 00 00 01"},
        {hexBytes("04 00 08 00 01"), kComplete, "04 00 08 00 01"},
        {hexBytes("05 00 AC FF 00"), kComplete, "05 00 AC FF 00"},
        {hexBytes("06 00 01 00 03"), kComplete, "06 00 01 00 03"},
        {hexBytes("08 00 00 12 34"), kComplete, "08 00 00 12 34"},
        {hexBytes("07 99"), kComplete, "07"},
        {hexBytes("11"), kComplete, "11"},
        {hexBytes("0F 00 13 00 0A"), kIncomplete, ""},
        {hexBytes("0F 00 13 00 0A 02 CD"), kIncomplete, ""},
        {hexBytes("0F 00 13 00 0A 02 CD 01"), kComplete, "0F 00 13 00 0A 02 CD 01"},
        {hexBytes("0F 00 13 00 0A 01 CD"), kInvalid, ""},
        {hexBytes("10 00 01 00 02 04 00 0A 01 02"), kComplete, "10 00 01 00 02 04 00 0A 01 02"},
        {hexBytes("10 00 01 00 02 03 00 0A 01"), kInvalid, ""},
        {hexBytes("10 00 01 00 80 00"), kInvalid, ""},                  // 2 x 128 compared as an integer
        {hexBytes("2B 0E 04 01"), kComplete, "2B 0E 04 01"},
        {hexBytes("2B 0E 04"), kIncomplete, ""},
        {hexBytes("2B"), kInvalid, ""},
        {hexBytes("2B 0D 04 01"), kInvalid, ""},
        {hexBytes("00"), kInvalid, ""},
        {hexBytes("09 00 00 00 00"), kInvalid, ""},
        {hexBytes("2C"), kInvalid, ""},
        {hexBytes("83 02"), kInvalid, ""},
    });
}

TEST(ModbusFrame, ReplyPduRules)
{
    // Read replies carry a byte count and that many bytes, so "03 04 00 01 00" waits for one more
    // byte. Writes 05, 06, 08 and 0F come back as five-byte echoes, and 07 is two bytes. An
    // exception is one byte with the high bit set plus a code: codes 01, 02, 05 and 0B pass, while
    // 00 and 0C, and function 80, are Invalid. A 2B reply is Invalid here.
    runCases("reply", checkReplyPdu, {
        {hexBytes(""), kIncomplete, ""},
        {hexBytes("03"), kIncomplete, ""},
        {hexBytes("03 04 00 01 00"), kIncomplete, ""},
        {hexBytes("03 04 00 01 00 02 77"), kComplete, "03 04 00 01 00 02"},
        {hexBytes("03 00"), kComplete, "03 00"},
        {hexBytes("01 03 CD 6B 05"), kComplete, "01 03 CD 6B 05"},
        {hexBytes("02 01 AC"), kComplete, "02 01 AC"},
        {hexBytes("04 02 80 05"), kComplete, "04 02 80 05"},
        {hexBytes("11 02 AA BB"), kComplete, "11 02 AA BB"},
        {hexBytes("05 00 AC FF 00"), kComplete, "05 00 AC FF 00"},
        {hexBytes("06 00 01 00 03"), kComplete, "06 00 01 00 03"},
        {hexBytes("08 00 00 12 34"), kComplete, "08 00 00 12 34"},
        {hexBytes("0F 00 13 00 0A"), kComplete, "0F 00 13 00 0A"},
        {hexBytes("10 00 01 00"), kIncomplete, ""},
        {hexBytes("07 6D"), kComplete, "07 6D"},
        {hexBytes("07"), kIncomplete, ""},
        {hexBytes("83"), kIncomplete, ""},
        {hexBytes("83 00"), kInvalid, ""},
        {hexBytes("83 0C"), kInvalid, ""},
        {hexBytes("83 01 55"), kComplete, "83 01"},
        {hexBytes("90 0B"), kComplete, "90 0B"},
        {hexBytes("FF 05"), kComplete, "FF 05"},
        {hexBytes("80 01"), kInvalid, ""},
        {hexBytes("2B 0E 04 01 00 00 01 00 01 41"), kInvalid, ""},
        {hexBytes("00"), kInvalid, ""},
        {hexBytes("09 00"), kInvalid, ""},
        {hexBytes("0E 00"), kInvalid, ""},
        {hexBytes("12 00"), kInvalid, ""},
    });
}

TEST(ModbusFrame, RtuRules)
{
    // Unit 1, the PDU, then the CRC, built by the shared test helper.
    const Bytes reply = rtuFrame(1, "03 02 00 05");
    // The unit must lie from 1 to 247: 0 and 248 are Invalid. Trailing bytes are ignored. A frame
    // one byte short is Incomplete, and a damaged CRC gives CrcMismatch and no PDU.
    runCases("rtu reply", checkRtuReply, {
        {reply, kComplete, "03 02 00 05"},
        {concat({reply, hexBytes("01 03")}), kComplete, "03 02 00 05"},
        {rtuFrame(247, "83 02"), kComplete, "83 02"},
        {rtuFrame(0, "03 02 00 05"), kInvalid, ""},    // broadcast is never a reply
        {rtuFrame(248, "03 02 00 05"), kInvalid, ""},
        {hexBytes("01 03 02"), kIncomplete, ""},
        {withoutLastByte(reply), kIncomplete, ""},
        {withLastByteFlipped(reply), kCrc, ""},
        {hexBytes("01 03 02 00"), kIncomplete, ""},
        {rtuFrame(1, "83 0C"), kInvalid, ""},
        {rtuFrame(1, "2B 0E 04 01 00 00 01 00 01 41"), kInvalid, ""},
    });
    // The CRC bytes C5 CD are 0xCDC5, the check value of this PDU, sent low byte first. The reply
    // "03 02 00 05" read as a request needs a five-byte read PDU, so its 7 bytes are still
    // Incomplete.
    runCases("rtu request", checkRtuRequest, {
        {hexBytes("01 03 00 00 00 0A C5 CD"), kComplete, "03 00 00 00 0A"},
        {hexBytes("01 03 00 00 00 0A C5 CC"), kCrc, ""},
        {hexBytes("01 03 00 00 00 0A C5"), kIncomplete, ""},
        {rtuFrame(1, "10 00 01 00 02 04 00 0A 01 02"), kComplete, "10 00 01 00 02 04 00 0A 01 02"},
        {rtuFrame(1, "03 02 00 05"), kIncomplete, ""},  // a reply read by the request rules
    });
}

TEST(ModbusFrame, MbapRules)
{
    // Transaction 0x1234, unit 1, so bytes 0 and 1 are 12 34 and byte 5 is the low byte of the
    // length.
    const Bytes reply = tcpFrame(0x1234, 1, "03 02 00 05");
    Bytes foreignProtocol = reply;
    // Byte 3 is the low byte of the protocol id, which must be zero.
    foreignProtocol[3] = 1;
    // One extra byte is appended and the length grows to cover it, so the length no longer matches
    // what the PDU's own rules say it holds.
    Bytes lengthTooLong = concat({reply, hexBytes("00")});
    lengthTooLong[5] += 1;
    Bytes lengthTooShort = reply;
    // The length now ends one byte before the PDU does.
    lengthTooShort[5] -= 1;
    // The header can be ruled out early: "12 34 00 05" already shows a non-zero protocol, and "12
    // 34 00 00 01" a length high byte that puts it above 254. Lengths below 2 or of FF are
    // Invalid. A length of 06 with only part of the PDU present is Incomplete, because the header
    // announces the rest.
    runCases("tcp reply", checkTcpReply, {
        {reply, kComplete, "03 02 00 05"},
        {concat({reply, hexBytes("00 07")}), kComplete, "03 02 00 05"},
        {tcpFrame(0, 9, "83 02"), kComplete, "83 02"},
        {foreignProtocol, kInvalid, ""},
        {lengthTooLong, kInvalid, ""},
        {lengthTooShort, kInvalid, ""},
        {hexBytes("12 34 00 00 00 06 01 03 04 00"), kIncomplete, ""}, // the rest of the PDU is announced
        {hexBytes("12 34 00 00 00 02 01"), kIncomplete, ""},
        {hexBytes("12 34 00 00 00"), kIncomplete, ""},
        {hexBytes("12"), kIncomplete, ""},
        {hexBytes("12 34 00 05"), kInvalid, ""},               // protocol id
        {hexBytes("12 34 00 00 01"), kInvalid, ""},            // length above 254
        {hexBytes("12 34 00 00 00 01 01"), kInvalid, ""},      // length below 2
        {hexBytes("12 34 00 00 00 FF 01"), kInvalid, ""},
        {hexBytes("12 34 00 00 00 06 01 2B 0E"), kInvalid, ""}, // the function rules it out already
        {tcpFrame(1, 1, "2B 0E 04 01 00 00 01 00 01 41"), kInvalid, ""},
    });
    // Requests use the same header, with the PDU checked by the request rules.
    runCases("tcp request", checkTcpRequest, {
        {tcpFrame(0, 1, "03 00 00 00 0A"), kComplete, "03 00 00 00 0A"},
        {tcpFrame(0, 1, "07"), kComplete, "07"},
    });
    // The transaction id is read big-endian from the first two bytes.
    EXPECT_EQ(mbapTransactionId(range(reply)), 0x1234);
}

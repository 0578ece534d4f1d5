/*
 * Checks RxBuffer, which gathers received bytes and hands out whole Modbus frames. append and push
 * add bytes. takeRtuFrame and takeTcpFrame return a ByteCursor over the next whole frame, or an
 * empty one while none is whole, and move consumed past it. compact drops what was consumed or
 * judged garbage. The boolean picks the rules for replies (true) or for requests (false). The two
 * helpers at the top feed a Bytes vector in and render the held bytes as hex text.
 */
#include <gtest/gtest.h>

#include "ZelHost/RxBuffer.h"
#include "ModbusTestBytes.h"

using namespace modbustest;

namespace {

void append(RxBuffer& buffer, const Bytes& bytes)
{
    buffer.append(bytes.data(), bytes.size());
}

std::string held(const RxBuffer& buffer)
{
    return hexText(buffer.data(), buffer.length());
}

} // namespace

TEST(RxBuffer, AppendDropsABlockThatDoesNotFitWhole)
{
    // 255 + 10 = 265 does not fit, so the whole 10-byte block is refused, while 255 + 7 = 262
    // fills the buffer exactly. A push at 262 bytes is then refused too, and the last byte is
    // still the 0x33 of the block.
    RxBuffer buffer;
    append(buffer, Bytes(255, 0x11));
    append(buffer, Bytes(10, 0x22));
    EXPECT_EQ(buffer.length(), 255);
    append(buffer, Bytes(7, 0x33));
    EXPECT_EQ(buffer.length(), 262);
    buffer.push(0x44);
    EXPECT_EQ(buffer.length(), 262);
    EXPECT_EQ(buffer.data()[261], 0x33);
    // clear empties both the held bytes and the consumed mark, so pushes work again.
    buffer.clear();
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_EQ(buffer.consumed(), 0);
    buffer.push(0x44);
    EXPECT_EQ(held(buffer), "44");
}

TEST(RxBuffer, RtuFrameAfterGarbageIsTakenAndCompactedAway)
{
    // The reply is 1 address byte + 4 PDU bytes + 2 CRC bytes = 7 bytes. With the 2 garbage bytes,
    // consumed ends at 2 + 7 = 9, and the cursor points into the buffer itself, 2 bytes in.
    RxBuffer buffer;
    const Bytes reply = rtuFrame(1, "03 02 00 05");
    append(buffer, concat({hexBytes("00 00"), reply}));
    const ByteCursor frame = buffer.takeRtuFrame(true);
    EXPECT_EQ(hexText(frame), hexText(reply));
    EXPECT_EQ(frame.cur, buffer.data() + 2);
    EXPECT_EQ(buffer.consumed(), 9);
    buffer.compact();
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_TRUE(buffer.takeRtuFrame(true).empty());
}

TEST(RxBuffer, RtuFrameCompletedLaterIsKeptUntilWhole)
{
    // The 8-byte echo arrives as pieces of 2, 3 and 3 bytes. Nothing is taken or dropped until the
    // last piece completes it.
    RxBuffer buffer;
    const Bytes echo = rtuFrame(1, "06 00 01 00 03");
    append(buffer, Bytes(echo.begin(), echo.begin() + 2));
    EXPECT_TRUE(buffer.takeRtuFrame(true).empty());
    EXPECT_EQ(buffer.length(), 2);
    append(buffer, Bytes(echo.begin() + 2, echo.begin() + 5));
    EXPECT_TRUE(buffer.takeRtuFrame(true).empty());
    EXPECT_EQ(buffer.length(), 5);
    append(buffer, Bytes(echo.begin() + 5, echo.end()));
    EXPECT_EQ(hexText(buffer.takeRtuFrame(true)), hexText(echo));
}

// Garbage in front of a reply that comes in pieces: the start of the reply
// at the end of the first piece waits for the rest.
TEST(RxBuffer, RtuFrameBehindGarbageWhoseStartEndsAPieceIsKept)
{
    const Bytes echo = rtuFrame(18, "10 13 9D 00 10");
    // A split of 3, 4 or 5 ends the first piece after the address, the function code, or the first
    // data byte of the echo, behind the 2 garbage bytes.
    for (std::size_t split = 3; split <= 5; ++split) {
        RxBuffer buffer;
        const Bytes arrived = concat({hexBytes("00 FF"), echo});
        append(buffer, Bytes(arrived.begin(), arrived.begin() + static_cast<std::ptrdiff_t>(split)));
        EXPECT_TRUE(buffer.takeRtuFrame(true).empty());
        append(buffer, Bytes(arrived.begin() + static_cast<std::ptrdiff_t>(split), arrived.end()));
        EXPECT_EQ(hexText(buffer.takeRtuFrame(true)), hexText(echo)) << "split at " << split;
    }
}

// A frame cut short (noise, a device that stopped talking) holds up no
// whole frame behind it, and is dropped with it.
TEST(RxBuffer, RtuFrameCutShortGivesWayToAWholeFrameBehindIt)
{
    // The cut frame would be 1 + 12 + 2 = 15 bytes. Only 6 arrive, so even with the 7-byte reply
    // behind it, 13 bytes cannot complete it. The reply is still found, and compact leaves nothing
    // of the cut frame.
    RxBuffer buffer;
    const Bytes cut = rtuFrame(1, "03 0A 00 01 00 02 00 03 00 04 00 05");
    const Bytes reply = rtuFrame(2, "03 02 00 05");
    append(buffer, Bytes(cut.begin(), cut.begin() + 6));
    EXPECT_TRUE(buffer.takeRtuFrame(true).empty());
    append(buffer, reply);
    EXPECT_EQ(hexText(buffer.takeRtuFrame(true)), hexText(reply));
    buffer.compact();
    EXPECT_EQ(buffer.length(), 0);
}

TEST(RxBuffer, RtuFramesBackToBackComeOneByOne)
{
    RxBuffer buffer;
    // An exception reply (function 0x83, 5 bytes) followed by an 8-byte write echo: each take
    // returns exactly one, in order.
    const Bytes first = rtuFrame(1, "83 02");
    const Bytes second = rtuFrame(2, "06 00 01 00 03");
    append(buffer, concat({first, second}));
    EXPECT_EQ(hexText(buffer.takeRtuFrame(true)), hexText(first));
    EXPECT_EQ(hexText(buffer.takeRtuFrame(true)), hexText(second));
    EXPECT_TRUE(buffer.takeRtuFrame(true).empty());
}

TEST(RxBuffer, RtuInvalidAddressesAreNeverReturned)
{
    // Address 0 and address 248 are both refused under reply rules, so neither frame is returned
    // although its CRC is valid.
    for (std::uint8_t address : {0, 248}) {
        RxBuffer buffer;
        append(buffer, rtuFrame(address, "06 00 01 00 03"));
        EXPECT_TRUE(buffer.takeRtuFrame(true).empty()) << int(address);
        // At most the last bytes stay, as the start of a frame; a frame that
        // comes is taken whole.
        buffer.compact();
        EXPECT_LT(buffer.length(), 4) << int(address);
        const Bytes next = rtuFrame(1, "03 02 00 05");
        append(buffer, next);
        EXPECT_EQ(hexText(buffer.takeRtuFrame(true)), hexText(next)) << int(address);
    }
}

TEST(RxBuffer, RtuRequestRulesFindARequest)
{
    // Under request rules the leading FF is skipped and the 8-byte read request behind it is
    // returned.
    RxBuffer buffer;
    append(buffer, hexBytes("FF 01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(hexText(buffer.takeRtuFrame(false)), "01 03 00 00 00 0A C5 CD");
}

TEST(RxBuffer, FrameEndingPastByte255IsTaken)
{
    // 245 filler bytes + a 15-byte reply = 260 held bytes, so the frame ends past byte 255. Taking
    // it moves consumed to the very end.
    RxBuffer buffer;
    const Bytes reply = rtuFrame(1, "03 0A 00 01 00 02 00 03 00 04 00 05");
    append(buffer, Bytes(245, 0x00));
    append(buffer, reply);
    ASSERT_EQ(buffer.length(), 245 + reply.size());
    const ByteCursor frame = buffer.takeRtuFrame(true);
    EXPECT_EQ(hexText(frame), hexText(reply));
    EXPECT_EQ(buffer.consumed(), buffer.length());
}

TEST(RxBuffer, TcpShortBufferIsLeftUntouched)
{
    RxBuffer buffer;
    // 7 bytes are only an MBAP header: transaction 1, protocol 0, length 6, unit 1. With no PDU
    // yet, nothing is consumed.
    append(buffer, hexBytes("00 01 00 00 00 06 01"));
    EXPECT_TRUE(buffer.takeTcpFrame(true).empty());
    EXPECT_EQ(buffer.length(), 7);
    EXPECT_EQ(buffer.consumed(), 0);
}

TEST(RxBuffer, TcpReplySplitIntoSegmentsIsKept)
{
    RxBuffer buffer;
    // Header of 7 bytes + 8-byte PDU = 15 bytes, delivered as 9 + 3 + 3. Neither partial state
    // yields a frame.
    const Bytes reply = tcpFrame(7, 1, "03 06 00 01 00 02 00 03");
    append(buffer, Bytes(reply.begin(), reply.begin() + 9));
    EXPECT_TRUE(buffer.takeTcpFrame(true).empty());
    EXPECT_EQ(buffer.length(), 9);
    append(buffer, Bytes(reply.begin() + 9, reply.begin() + 12));
    EXPECT_TRUE(buffer.takeTcpFrame(true).empty());
    append(buffer, Bytes(reply.begin() + 12, reply.end()));
    EXPECT_EQ(hexText(buffer.takeTcpFrame(true)), hexText(reply));
}

TEST(RxBuffer, TcpResynchronisesOverBytesThatStartNoFrame)
{
    RxBuffer buffer;
    const Bytes reply = tcpFrame(0x0102, 1, "83 02");
    const Bytes next = tcpFrame(0x0103, 1, "06 00 01 00 03");
    // Garbage, a whole frame, and the first bytes of the next one.
    append(buffer, concat({hexBytes("FF 00 01 02 09 09 09 09 09"), reply, Bytes(next.begin(), next.begin() + 4)}));
    EXPECT_EQ(hexText(buffer.takeTcpFrame(true)), hexText(reply));
    EXPECT_TRUE(buffer.takeTcpFrame(true).empty());
    // After the reply is taken, the 4 leading bytes of the next frame are the only unconsumed
    // bytes left.
    EXPECT_EQ(buffer.length() - buffer.consumed(), 4);
    append(buffer, Bytes(next.begin() + 4, next.end()));
    EXPECT_EQ(hexText(buffer.takeTcpFrame(true)), hexText(next));
}

TEST(RxBuffer, TcpGarbageIsDroppedUpToBytesThatCouldBeginAHeader)
{
    RxBuffer buffer;
    // Protocol id 7: no frame starts anywhere, but the last two bytes could
    // still be the transaction id of the next one.
    append(buffer, hexBytes("00 01 00 07 00 06 01 03 04 00 01 00 02 99"));
    EXPECT_TRUE(buffer.takeTcpFrame(true).empty());
    buffer.compact();
    EXPECT_EQ(held(buffer), "02 99");
    // Behind the two kept bytes comes a header with protocol id 0. The bytes after it still give
    // no frame, and after compact again only the last two bytes stay.
    append(buffer, hexBytes("00 01 00 00 00 06 01 03 04 00 01 00 02 99"));
    EXPECT_TRUE(buffer.takeTcpFrame(true).empty());
    buffer.compact();
    EXPECT_EQ(held(buffer), "02 99");
}

TEST(RxBuffer, TcpRequestRules)
{
    // Request rules (false) accept a read request as a TCP frame.
    RxBuffer buffer;
    const Bytes request = tcpFrame(3, 1, "03 00 00 00 0A");
    append(buffer, request);
    EXPECT_EQ(hexText(buffer.takeTcpFrame(false)), hexText(request));
}

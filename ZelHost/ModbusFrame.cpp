/*
 * Decides whether a buffer begins with a complete Modbus RTU frame, MBAP frame or bare PDU, and
 * cuts out its PDU. checkRtu and checkTcp strip the framing and pass the rest to checkPdu, which
 * applies the request or reply length rules; takePdu cuts the PDU once its length is known.
 * Incomplete comes back whenever more bytes could still make a valid frame, so a receiver keeps
 * reading; Invalid and CrcMismatch mean that no further byte can help.
 */
#include "ZelHost/ModbusFrame.h"

#include <algorithm>

#include "ZelHost/ModbusCrc.h"
#include "ZelHost/ModbusLimits.h"

namespace {

std::uint16_t bigEndianAt(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// A PDU of the function byte and dataBytes more, when all are present.
FrameCheck takePdu(ByteCursor range, std::size_t dataBytes, ByteCursor& pdu)
{
    // Bytes behind the PDU stay out of it; they may be a CRC or the next frame.
    if (range.size() < 1 + dataBytes)
        return FrameCheck::Incomplete;
    pdu = ByteCursor(range.cur, 1 + dataBytes);
    return FrameCheck::Complete;
}

// Functions 15 and 16: address, quantity, byte count, then the data.
FrameCheck checkMultipleWrite(ByteCursor range, ByteCursor& pdu)
{
    constexpr std::size_t kHeaderBytes = 5;
    if (range.size() < 1 + kHeaderBytes)
        return FrameCheck::Incomplete;
    const std::uint8_t function = range.cur[0];
    const unsigned quantity = bigEndianAt(range.cur + 3);
    const unsigned byteCount = range.cur[5];
    // Example: function 15 writing 10 coils needs (10+7)/8 = 2 data bytes; function 16 writing 3
    // registers needs 6. A mismatch is Invalid, since no later byte can repair it.
    const unsigned expected = function == 15 ? (quantity + 7) / 8 : 2 * quantity;
    if (byteCount != expected)
        return FrameCheck::Invalid;
    return takePdu(range, kHeaderBytes + byteCount, pdu);
}

FrameCheck checkPdu(ByteCursor range, bool replyRules, ByteCursor& pdu)
{
    return replyRules ? checkReplyPdu(range, pdu) : checkRequestPdu(range, pdu);
}

FrameCheck checkRtu(ByteCursor range, bool replyRules, ByteCursor& pdu)
{
    // The address is judged from the first byte alone, so a wrong one rejects the frame before the
    // rest arrives.
    if (!range.empty() && (range.cur[0] < kRtuMinAddress || range.cur[0] > kRtuMaxAddress))
        return FrameCheck::Invalid;
    // Four bytes is the shortest frame: address, function and two CRC bytes.
    if (range.size() < 4)
        return FrameCheck::Incomplete;
    ByteCursor body;
    const FrameCheck check = checkPdu(ByteCursor(range.cur + 1, range.end), replyRules, body);
    if (check != FrameCheck::Complete)
        return check;
    if (static_cast<std::size_t>(range.end - body.end) < kRtuCrcSize)
        return FrameCheck::Incomplete;
    // The CRC covers address and PDU and is sent low byte first.
    const std::uint16_t crc = modbusCrc16(ByteCursor(range.cur, body.end));
    const std::uint16_t sent = static_cast<std::uint16_t>(body.end[0] | body.end[1] << 8);
    if (crc != sent)
        return FrameCheck::CrcMismatch;
    pdu = body;
    return FrameCheck::Complete;
}

// Whether the MBAP header bytes present could belong to a frame: protocol id
// 0 and a length field of 2..254.
bool plausibleMbapHeader(ByteCursor range)
{
    const std::size_t n = range.size();
    const std::uint8_t* p = range.cur;
    // Bytes 2..4 (protocol id and the length's high byte) must be 0, each tested as soon as it is
    // received, so a wrong header is refused early; the length's low byte must then be 2..254.
    if ((n > 2 && p[2] != 0) || (n > 3 && p[3] != 0) || (n > 4 && p[4] != 0))
        return false;
    return n <= 5 || (p[5] >= kMbapMinLength && p[5] <= kMbapMaxLength);
}

FrameCheck checkTcp(ByteCursor range, bool replyRules, ByteCursor& pdu)
{
    if (!plausibleMbapHeader(range))
        return FrameCheck::Invalid;
    if (range.size() <= kMbapHeaderSize)
        return FrameCheck::Incomplete;
    // The length counts the unit byte too: a length of 6 announces a 5-byte PDU. The header check
    // keeps this at 1..253.
    const std::size_t announced = bigEndianAt(range.cur + 4) - 1u;
    const std::size_t present = range.size() - kMbapHeaderSize;
    ByteCursor body;
    const std::uint8_t* pduStart = range.cur + kMbapHeaderSize;
    // The PDU check sees at most the announced bytes, so bytes of a following frame are never
    // taken in.
    const FrameCheck check = checkPdu(ByteCursor(pduStart, std::min(present, announced)), replyRules, body);
    if (check == FrameCheck::Invalid)
        return check;
    // All announced bytes are here and the PDU still wants more: the length field is too short.
    if (check == FrameCheck::Incomplete)
        return present >= announced ? FrameCheck::Invalid : FrameCheck::Incomplete;
    if (body.size() != announced)
        return FrameCheck::Invalid;
    pdu = body;
    return FrameCheck::Complete;
}

} // namespace

FrameCheck checkRequestPdu(ByteCursor range, ByteCursor& pdu)
{
    if (range.atEnd())
        return FrameCheck::Incomplete;
    switch (range.cur[0]) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8:
        return takePdu(range, 4, pdu);
    case 7: case 17:
        return takePdu(range, 0, pdu);
    case 15: case 16:
        return checkMultipleWrite(range, pdu);
    case 43: // only MEI type 14, read device identification
        if (range.size() < 2 || range.cur[1] != 14)
            return FrameCheck::Invalid;
        return takePdu(range, 3, pdu);
    default:
        return FrameCheck::Invalid;
    }
}

FrameCheck checkReplyPdu(ByteCursor range, ByteCursor& pdu)
{
    if (range.atEnd())
        return FrameCheck::Incomplete;
    const std::uint8_t function = range.cur[0];
    switch (function) {
    // Reads and function 17 carry a byte count: function 3 with a count of 4 gives a 6-byte PDU.
    case 1: case 2: case 3: case 4: case 17:
        if (range.size() < 2)
            return FrameCheck::Incomplete;
        return takePdu(range, 1 + range.cur[1], pdu);
    case 5: case 6: case 8: case 15: case 16:
        return takePdu(range, 4, pdu);
    case 7:
        return takePdu(range, 1, pdu);
    default:
        break;
    }
    // Any other function up to 0x80 is unknown; above it the byte is taken as an exception reply
    // with one code byte of 1..11.
    if (function <= kExceptionFlag)
        return FrameCheck::Invalid;
    if (range.size() < 2)
        return FrameCheck::Incomplete;
    const std::uint8_t code = range.cur[1];
    if (code < kMinExceptionCode || code > kMaxExceptionCode)
        return FrameCheck::Invalid;
    return takePdu(range, 1, pdu);
}

FrameCheck checkRtuRequest(ByteCursor range, ByteCursor& pdu)
{
    return checkRtu(range, false, pdu);
}

FrameCheck checkRtuReply(ByteCursor range, ByteCursor& pdu)
{
    return checkRtu(range, true, pdu);
}

FrameCheck checkTcpRequest(ByteCursor range, ByteCursor& pdu)
{
    return checkTcp(range, false, pdu);
}

FrameCheck checkTcpReply(ByteCursor range, ByteCursor& pdu)
{
    return checkTcp(range, true, pdu);
}

// The transaction id is the first two header bytes, big-endian.
std::uint16_t mbapTransactionId(ByteCursor frame)
{
    return bigEndianAt(frame.cur);
}

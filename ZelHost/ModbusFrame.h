#pragma once
#include <cstdint>

#include "ZelHost/ByteCursor.h"

// Result of every frame and PDU check.
enum class FrameCheck : std::uint8_t
{
    Complete = 0,    // complete and valid; the output range is set
    Incomplete = 1,  // more bytes could still make it valid
    Invalid = 2,
    CrcMismatch = 3, // RTU only
};

// PDU length rules; the range starts at the function byte. pdu receives the
// PDU (bytes behind it are not part of it).
FrameCheck checkRequestPdu(ByteCursor range, ByteCursor& pdu);
FrameCheck checkReplyPdu(ByteCursor range, ByteCursor& pdu);

// An RTU frame (address, PDU, CRC) at the start of range; pdu receives the
// PDU inside it.
FrameCheck checkRtuRequest(ByteCursor range, ByteCursor& pdu);
FrameCheck checkRtuReply(ByteCursor range, ByteCursor& pdu);

// An MBAP frame (header, PDU) at the start of range. The protocol id must be
// 0 and the length field must equal the PDU length plus one; a shorter range
// is incomplete as long as the bytes present could start such a frame.
FrameCheck checkTcpRequest(ByteCursor range, ByteCursor& pdu);
FrameCheck checkTcpReply(ByteCursor range, ByteCursor& pdu);

// The transaction id of an MBAP frame that starts at frame.cur (at least 7
// bytes).
std::uint16_t mbapTransactionId(ByteCursor frame);

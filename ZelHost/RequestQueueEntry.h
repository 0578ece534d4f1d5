#pragma once
// One entry of a connection's request queue: the request, the device it
// goes to and when it was last sent.
#include <cstdint>
#include <string_view>
#include <vector>

#include "ZelHost/ByteCursor.h"
#include "ZelHost/RequestPacket.h"
#include "qv4/core/Stopwatch.h"
#include "qv4/core/TextCursor.h"

struct RequestQueueEntry : RequestPacket
{
    std::uint8_t address = 0; // the device's Modbus address
    qv4::Stopwatch lastSend;  // started when the entry is queued

    // Reads a request text (RequestPacket::toText) into this entry: the
    // text after the "MODBUS " and "NOW " prefixes, all of it. On failure
    // the entry may be partly filled.
    bool parse(qv4::TextCursor<char> text);

    // Whether it is to be sent now; an entry only for the active device
    // waits while another is active.
    bool isDue(std::uint8_t activeAddress) const;
    // A newer request takes the place of this one when it polls the same
    // registers of the same device, or carries the same done event or the
    // same tag (when those are not empty).
    bool isReplacedBy(const RequestQueueEntry& newer) const;
    // A read of this device whose PDU begins with the refused request.
    bool readsFrom(std::uint8_t device, ByteCursor refusedRequest) const;
};

using RequestQueue = std::vector<RequestQueueEntry>;

// The period after a reply that took replyMs: a reply slower than the period
// stretches it to the smaller of 1.5 periods and the reply time + 500 ms.
std::int32_t adaptedPeriodMs(std::int32_t periodMs, std::int32_t replyMs);

// The length of the reply PDU that the request PDU asks for.
int expectedReplyLength(ByteCursor request);

#pragma once
// Filing a function-3 reply into a device image by its start register.
// The connection calls fileHoldingBlock for every function-3 reply of a
// device, with its mutex held, then posts the event the filing names
// (ZelConnection::postEventOnce) and writes its trace line.
#include <cstdint>
#include <string>

#include "ZelHost/ByteCursor.h"

class ZelEndpointBackend;

// Registers of the device's register map that the filing reads by.
struct DeviceRegister
{
    static constexpr std::uint16_t kClock = 1;
    static constexpr std::uint16_t kFirstLogPage = 8000;
    static constexpr std::uint16_t kLogPageCount = 400;
    static constexpr std::uint16_t kFirstTelemetryPage = 8600;
    static constexpr std::uint16_t kLogPageBytes = 18; // address, one byte, a 16-byte record
    static constexpr std::uint16_t kLastStringId = 398;
};

struct BlockFiling
{
    static constexpr std::int32_t kNoIndex = -1;

    // The device event token ("+HDR", "+INPUT", ...); null when the reply
    // matched nothing or there is nothing to tell.
    const char* event = nullptr;
    // The event's index (input, algorithm, string id, log sequence number);
    // kNoIndex for an event without one.
    std::int32_t index = kNoIndex;
    // A line for the connection's traffic trace; empty for none.
    std::string trace;
};

// Stores the reply data that starts at startRegister when it covers exactly
// one block, the clock, one string slot or one event-log page of the
// endpoint's device, and marks the block read; anything else changes
// nothing. A header hands its serial and model to the log collector, which
// asks for the device's cache file the first time; a log page goes to the log
// collector, and "+LOG" is named only when the collector took its record.
// late: the reply answers an earlier read, not the one being waited for.
BlockFiling fileHoldingBlock(ZelEndpointBackend& endpoint, std::uint16_t startRegister, ByteCursor data,
                             bool late = false);
bool isLogPageRegister(std::uint16_t reg);

// A function-16 packet of the block or string writers that the device
// accepted: what it carried is filed as a read of the same registers would
// file it. Other packets change nothing.
void fileAcceptedWrite(ZelEndpointBackend& endpoint, ByteCursor pdu);

// What to read again after a write that failed.
struct WriteReread
{
    std::uint16_t configMask = 0;      // ConfigBlockMask bits of blocks to read again
    std::int32_t stringId = kNoString; // a device string to read again
    static constexpr std::int32_t kNoString = -1;
};

// A write packet that the device refused, did not answer or was not sent:
// the block or string it would have changed is no longer taken for the
// device's, and is named to be read again.
WriteReread unfileFailedWrite(ZelEndpointBackend& endpoint, ByteCursor pdu);
// The same for the block or string at firstRegister, whose reading may have
// brought another request's answer.
WriteReread unfileRead(ZelEndpointBackend& endpoint, std::uint16_t firstRegister);

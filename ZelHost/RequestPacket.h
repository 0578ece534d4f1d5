#pragma once
// A queued, optionally periodic Modbus request, as the user interface hands
// it to a connection, and its text form inside a "MODBUS" command.
#include <cstdint>
#include <string>
#include <vector>

#include "ZelHost/ByteCursor.h"

struct RequestPacket
{
    static constexpr std::int32_t kDefaultPeriodMs = 2000;

    std::vector<std::uint8_t> pdu; // function code first
    // Least time between two sends; 0 in a "MODBUS" command only cancels.
    std::int32_t periodMs = kDefaultPeriodMs;
    // Sends still to do; negative: forever. In a text 0 means forever.
    std::int32_t repeats = 0;
    std::string tag;       // names the request, as "-INPUTS"
    std::string doneEvent; // posted when the sends are done
    bool onlyWhenActive = false; // sent only to the device the user looks at

    // ">" address ":{[" PDU "];" period ";" repeats ";\"" tag "\";\"" done
    // event "\";" then 'A' or '*' and "}", as in
    // >17:{[04 00 6F 00 03];1700;0;"";"";*}
    std::string toText(std::uint8_t address) const;
};

// Reads with period 2000 ms, forever, untagged.
RequestPacket makeReadCoilsPacket(std::uint16_t start, std::uint16_t count);
RequestPacket makeReadDiscreteInputsPacket(std::uint16_t start, std::uint16_t count);
RequestPacket makeReadHoldingRegistersPacket(std::uint16_t start, std::uint16_t count);
RequestPacket makeReadInputRegistersPacket(std::uint16_t start, std::uint16_t count);

// Exactly one valid request PDU that fits a frame: what the sender can send
// as it stands.
bool isSendableRequestPdu(const std::vector<std::uint8_t>& pdu);

// Two upper-case hexadecimal digits per byte, one blank between bytes.
std::string hexBytesSpaced(ByteCursor bytes);

// Posts the request for the device with that endpoint id to its connection
// ("MODBUS NOW " when now, so that it is sent on the next pass). False, and
// nothing posted, for a PDU that is not one whole valid request (logged to
// the application log) or an endpoint no connection holds.
bool enqueuePacket(std::int32_t endpointId, const RequestPacket& packet, bool now);

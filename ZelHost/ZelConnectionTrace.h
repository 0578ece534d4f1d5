#pragma once
#include <cstdint>
#include <string>

#include "ZelHost/ByteCursor.h"

class ZelTrafficLog;

// Readable names of Modbus traffic: a header read shows as rHR(Hdr,14)
// rather than as raw bytes.
std::string modbusFunctionName(std::uint8_t function);
std::string modbusExceptionName(std::uint8_t code);
std::string inputRegisterName(std::uint16_t reg);
std::string holdingRegisterName(std::uint16_t reg);
// prefix + (reg - base + 1) when base <= reg < base + count; else empty.
std::string registerRangeName(std::uint16_t reg, const char* prefix, std::uint16_t base, std::uint16_t count);
std::string describeRequest(ByteCursor pdu);
std::string describeReply(ByteCursor pdu);

// Writes one line per Modbus request, reply and time-out into a connection's
// traffic log while the connection's thread runs. The PIN and PUK of the SIM
// block and the codes of the security block never reach the log: their
// bytes are written as "**" in request and reply lines.
//
// Used by the connection's worker thread only; the log serialises its lines.
class ZelConnectionTrace
{
public:
    void attach(ZelTrafficLog* log) { m_log = log; }
    void detach() { m_log = nullptr; }
    bool attached() const { return m_log != nullptr; }

    void traceRequest(std::uint8_t unit, ByteCursor pdu);
    void traceReply(ByteCursor pdu);
    void traceTimeout(unsigned ms);

private:
    ZelTrafficLog* m_log = nullptr;
    // The last register read requested, to tell which registers a
    // function-3 reply holds.
    std::uint16_t m_lastReadStart = 0;
    bool m_lastWasRead = false;
};

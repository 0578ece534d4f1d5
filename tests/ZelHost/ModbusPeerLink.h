// Byte links to the native pymodbus peers for the Modbus engine tests: a
// loopback TCP socket, or a wine COM port at 9600 8N1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ZelHost/ByteCursor.h"

namespace modbustest {

class PeerLink
{
public:
    virtual ~PeerLink() = default;
    virtual bool send(ByteCursor bytes) = 0;
    // Up to max bytes that arrived within timeoutMs; 0 when none.
    virtual std::size_t receive(std::uint8_t* out, std::size_t max, int timeoutMs) = 0;
};

// Null when the connection or the port cannot be opened.
std::unique_ptr<PeerLink> openTcpPeer(int port);
std::unique_ptr<PeerLink> openComPeer(const std::string& portName);

} // namespace modbustest

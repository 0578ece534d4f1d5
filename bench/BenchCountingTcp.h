#pragma once
#include <atomic>

#include "ZelHost/ModbusTcpConnection.h"

// The device host's Modbus TCP transport, counting the request frames it
// sends: one per transaction.
class BenchCountingTcp : public win32::ModbusTcpConnection
{
public:
    using win32::ModbusTcpConnection::ModbusTcpConnection;

    bool send(ByteCursor frame) override;
    long sent() const { return m_sent.load(); }

private:
    std::atomic<long> m_sent{0};
};

#pragma once
#include "ZelHost/SerialPort.h"
#include "ZelHost/ZelConnectionBackend.h"
#include "qv4/core/Stopwatch.h"

namespace win32 {

// The transport for devices on an RS-485 line behind a COM port, spoken to
// in Modbus RTU. The descriptor's address is the port name, its speed the
// baud rate. A port that is missing, held by another program or lost while
// in use is opened again at most once per second, so the connection
// survives an unplugged adapter.
class ModbusRtuConnection : public ZelConnectionBackend
{
public:
    static constexpr int kReopenPeriodMs = 1000;
    // A receive call stops after this many bytes, so the pump gets to frame
    // them.
    static constexpr int kReceiveBurstBytes = 256;
    // Device reaction time in every reply time-out, and the cap of it.
    static constexpr unsigned kReplyReactionMs = 240;
    static constexpr unsigned kMaxReplyTimeoutMs = 4000;

    explicit ModbusRtuConnection(const PeerDescriptor& peer);
    ~ModbusRtuConnection() override;

    std::string getName() const override;
    // Opens the port; true whatever happened (the status text tells).
    bool open() override;
    bool ensureOpen() override;
    void close() override;
    int replyTimeoutMs(int byteCount) const override;
    // The reply time-out for that many bytes at that speed (bit/s).
    static int replyTimeoutAt(int byteCount, unsigned speed);
    std::wstring statusText() const override;
    bool send(ByteCursor frame) override;
    // Never waits for bytes: returns as soon as the driver's queue is empty.
    bool receive(int timeoutMs) override;
    ByteCursor nextFrame() override;

    const SerialPort& port() const { return m_port; }

private:
    SerialPort m_port;
    qv4::Stopwatch m_reopenTimer; // runs only while the port is closed
};

} // namespace win32

#pragma once
#include <deque>
#include <memory>

#include "ZelHost/ModbusMode.h"
#include "ZelHost/ZelConnectionBackend.h"
#include "tools/simulator/SimBus.h"

// The simulator as a connection transport inside the test process: frames
// sent go straight to the bus, and its reply pieces arrive once the bus's
// clock (injectable) reaches their time. Like the serial transport, receive
// never waits: what is due is there at once, the rest comes on a later call.
class SimConnectionBackend : public ZelConnectionBackend
{
public:
    // mode: the framing the connection uses on this transport (Rtu or Tcp).
    explicit SimConnectionBackend(std::shared_ptr<SimBus> bus, ModbusMode mode = ModbusMode::Rtu);

    std::string getName() const override { return "simulator"; }
    // 0: a fixed allowance for every reply, as the simulated line has no
    // transfer time; else the serial transport's reply time-outs at that
    // speed (bit/s).
    void setLineSpeed(unsigned speed) { m_speed = speed; }

    bool open() override;
    bool ensureOpen() override { return m_open; }
    void close() override;
    // Another transport to the same bus, in the same framing and at the same
    // speed.
    std::shared_ptr<ZelConnectionBackend> rebuilt() const override;
    int replyTimeoutMs(int byteCount) const override;
    bool send(ByteCursor frame) override;
    bool receive(int timeoutMs) override;
    ByteCursor nextFrame() override;

private:
    std::shared_ptr<SimBus> m_bus;
    ModbusMode m_mode;
    bool m_open = false;
    unsigned m_speed = 0;
    std::deque<SimReplyPiece> m_pending;
};

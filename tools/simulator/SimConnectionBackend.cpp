/*
 * Adapts a shared SimBus to the product's connection interface inside the test process. send
 * passes each frame straight to the bus's handleFrame and queues the returned pieces in m_pending.
 * receive advances the bus, moves the pieces due by the bus clock into the receive buffer through
 * takeDuePieces, using the stream rules in TCP mode, and nextFrame cuts one frame out of that
 * buffer. close drops every queued piece, so replies to frames sent before it never arrive.
 */
#include "tools/simulator/SimConnectionBackend.h"

#include "ZelHost/ModbusRtuConnection.h"

SimConnectionBackend::SimConnectionBackend(std::shared_ptr<SimBus> bus, ModbusMode mode)
    : m_bus(std::move(bus)), m_mode(mode)
{
    setPeer(PeerDescriptor{"SIM", "simulator", 0, 0});
}

bool SimConnectionBackend::open()
{
    m_open = true;
    return true;
}

void SimConnectionBackend::close()
{
    m_open = false;
    m_pending.clear();
}

std::shared_ptr<ZelConnectionBackend> SimConnectionBackend::rebuilt() const
{
    // Without a peer type there is no rebuild; the constructor sets one.
    if (peer().type.empty())
        return nullptr;
    auto another = std::make_shared<SimConnectionBackend>(m_bus, m_mode);
    another->setLineSpeed(m_speed);
    return another;
}

int SimConnectionBackend::replyTimeoutMs(int byteCount) const
{
    return m_speed == 0 ? 300 : win32::ModbusRtuConnection::replyTimeoutAt(byteCount, m_speed);
}

bool SimConnectionBackend::send(ByteCursor frame)
{
    if (!m_open)
        return false;
    for (SimReplyPiece& piece : m_bus->handleFrame(m_mode, std::span<const std::uint8_t>(frame.cur, frame.size())))
        m_pending.push_back(std::move(piece));
    return true;
}

bool SimConnectionBackend::receive(int)
{
    if (!m_open)
        return false;
    // The time-out is not used: receive returns at once, true only when some piece arrived during
    // this call.
    m_bus->advance();
    const std::int64_t now = m_bus->now();
    bool arrived = false;
    for (const SimReplyPiece& piece : takeDuePieces(m_pending, now, m_mode == ModbusMode::Tcp)) {
        m_rxBuffer.append(piece.bytes.data(), piece.bytes.size());
        arrived = true;
    }
    return arrived;
}

ByteCursor SimConnectionBackend::nextFrame()
{
    return m_mode == ModbusMode::Tcp ? m_rxBuffer.takeTcpFrame(true) : m_rxBuffer.takeRtuFrame(true);
}

/*
 * Collects request bytes until a whole RTU frame forms, hands that frame to the bus, and queues
 * the non-empty reply pieces. readByte gives the pieces out one byte at a time, once the bus clock
 * reaches the due time of each piece.
 */
#include "tools/emulator/EmulatorLink.h"

void EmulatorLink::writeByte(std::uint8_t b)
{
    m_requests.push(b);
    const ByteCursor frame = m_requests.takeRtuFrame(false);
    if (frame.empty())
        return;
    for (SimReplyPiece& piece : m_bus->handleFrame(ModbusMode::Rtu, {frame.cur, frame.size()})) {
        if (!piece.bytes.empty())
            m_pending.push_back(std::move(piece));
    }
}

std::uint32_t EmulatorLink::readByte()
{
    m_bus->advance();
    if (m_pending.empty() || m_pending.front().dueMs > m_bus->now())
        return 0;
    auto& bytes = m_pending.front().bytes;
    const std::uint8_t b = bytes.front();
    bytes.erase(bytes.begin());
    if (bytes.empty())
        m_pending.pop_front();
    // The 0x100 bit tells a zero data byte apart from the 0 that means nothing is ready.
    return 0x100u | b;
}

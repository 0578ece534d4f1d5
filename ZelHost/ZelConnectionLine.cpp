// Keeping each reply to the request it answers on lines whose replies carry
// no transaction id: a reply that comes after its request's time-out would
// pass for the answer to the next request of its device and function, so
// that request waits until the late reply came or can no longer come (unless
// it is the same request again), and whatever reached the line meanwhile is
// dropped before a request goes out.
#include <thread>

#include "ZelHost/ZelConnection.h"

bool ZelConnection::settleLine(ZelConnectionBackend& backend)
{
    if (mode() == ModbusMode::Tcp)
        return true;
    const std::uint8_t unit = unitId();
    const ByteCursor request = adu().pdu();
    while (m_lateReplies.mayStillCome(unit, request)) {
        if (m_runState.load() == kStopping || backgroundMustYield())
            return false;
        dropStrayBytes(backend);
        std::this_thread::yield();
    }
    dropStrayBytes(backend);
    return true;
}

void ZelConnection::dropStrayBytes(ZelConnectionBackend& backend)
{
    backend.receive(1);
    for (ByteCursor frame = backend.nextFrame(); !frame.empty(); frame = backend.nextFrame())
        noteStrayReply(frame);
    backend.rxBuffer().clear();
}

void ZelConnection::noteStrayReply(ByteCursor frame)
{
    std::uint8_t unit = 0;
    std::uint8_t function = 0;
    if (mode() != ModbusMode::Tcp && replyOrigin(frame, unit, function))
        m_lateReplies.noteStray(unit, function);
}

void ZelConnection::noteNoReply(std::int32_t timeoutMs)
{
    if (!m_replyPending)
        return;
    m_replyPending = false;
    if (mode() != ModbusMode::Tcp)
        m_lateReplies.noteUnanswered(expectation().unit, adu().pdu(), m_requestSent, timeoutMs);
}

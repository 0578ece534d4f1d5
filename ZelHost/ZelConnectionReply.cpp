#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionWorker.h"
#include "ZelHost/ZelEndpointBackend.h"

bool ZelConnection::onRequest(std::uint16_t, ByteCursor pdu)
{
    m_trace.traceRequest(unitId(), pdu);
    return true;
}

// The bookkeeping every accepted reply gets: the trace line, the last-reply
// timer that the idle poll watches, the reply buffer that a synchronous
// transaction waits on, and the error count of the transport.
bool ZelConnection::onReply(int, ByteCursor pdu)
{
    m_trace.traceReply(pdu);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastReplyFunction = pdu.empty() ? 0 : pdu.cur[0];
    m_lastReplyTimer.restart();
    std::uint8_t unit = unitId();
    if (std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(unit))
        endpoint->m_replyBuffer.assign(pdu.cur, pdu.cur + pdu.size());
    if (m_backend)
        m_backend->resetErrors();
    for (const auto& worker : workersCopy())
        worker->onReply(unit, pdu);
    return true;
}

void ZelConnection::sync()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
}

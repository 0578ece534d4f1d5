#include "ZelHost/ZelConnectionRecoveryWorker.h"

#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

ZelConnectionRecoveryWorker::ZelConnectionRecoveryWorker()
{
    setPeriod(kPeriodMs);
    m_replyTimer.start();
}

void ZelConnectionRecoveryWorker::onReply(std::uint8_t, ByteCursor)
{
    m_replyTimer.start();
    if (!m_recheckTimer.isRunning())
        m_recheckTimer.start();
}

void ZelConnectionRecoveryWorker::tick()
{
    const std::shared_ptr<ZelConnection> c = connection();
    if (!c)
        return;
    // The count is never reset: a bus that fell silent for long is
    // retried at the slow pace from then on.
    const std::int32_t silence = m_reloadCount >= kShortReloads ? kLongSilenceMs : kSilenceMs;
    if (m_replyTimer.periodElapsed(silence)) {
        ++m_reloadCount;
        c->postLoad();
    }
    if (m_recheckTimer.isRunning() && m_recheckTimer.elapsedTicks() >= kRecheckTicks) {
        m_recheckTimer.advanceStart(kRecheckTicks);
        if (anyHeaderInvalid(*c))
            c->postLoad();
    }
}

// A device that lost its header (an image reset, say) needs a reload.
bool ZelConnectionRecoveryWorker::anyHeaderInvalid(const ZelConnection& connection) const
{
    for (std::int32_t id : connection.endpointIds()) {
        const std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointById(id);
        if (!endpoint || !endpoint->m_header.isValid())
            return true;
    }
    return false;
}

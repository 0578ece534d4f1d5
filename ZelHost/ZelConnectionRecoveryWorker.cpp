#include "ZelHost/ZelConnectionRecoveryWorker.h"

#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

ZelConnectionRecoveryWorker::ZelConnectionRecoveryWorker()
{
    setPeriod(kPeriodMs);
    m_replyTimer.start();
}

void ZelConnectionRecoveryWorker::onReply(std::uint8_t address, ByteCursor)
{
    m_answered.insert(address);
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
        c->postReload();
    }
    if (m_recheckTimer.isRunning() && m_recheckTimer.elapsedTicks() >= kRecheckTicks) {
        m_recheckTimer.advanceStart(kRecheckTicks);
        if (anyHeaderInvalid(*c))
            c->postReload();
        rereadUnwrittenBlocks(*c);
        m_answered.clear();
    }
}

// A device that lost its header (an image reset, say) needs a reload, once
// while it stays invalid: a header the program does not accept (an old
// model) comes again the same at every reload. (A silent device that
// answers again with its header unread is reloaded by its connection.)
bool ZelConnectionRecoveryWorker::anyHeaderInvalid(const ZelConnection& connection)
{
    bool reload = false;
    for (std::int32_t id : connection.endpointIds()) {
        const std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointById(id);
        if (!endpoint)
            continue;
        std::lock_guard<std::recursive_mutex> lock(connection.mutex());
        const std::uint8_t address = endpoint->m_modbusAddress;
        if (endpoint->m_header.isValid()) {
            m_reloadedFor.erase(address);
            continue;
        }
        if (m_reloadedFor.insert(address).second)
            reload = true;
    }
    return reload;
}

// The configuration reader gives up on a block after three tries, which a
// write that failed on a silent device may well have used up.
void ZelConnectionRecoveryWorker::rereadUnwrittenBlocks(ZelConnection& connection)
{
    for (std::int32_t id : connection.endpointIds()) {
        const std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointById(id);
        if (!endpoint || m_answered.count(endpoint->m_modbusAddress) == 0)
            continue;
        const int mask = endpoint->configsToReread();
        // A read the user did not ask for: it goes behind the user's commands.
        if (mask != 0)
            connection.postBackgroundCommand(addressedIndexText("?CONFIGS", endpoint->m_modbusAddress, mask));
    }
}

/*
 * Holds three command queues (user commands, configuration reads, background reads) and an event
 * list, all guarded by m_mutex. Posters push text and wake the thread. Running work hands itself
 * back through continueLater to the front of its level's queue. Each event is stored for popEvent
 * and also passed at once to every worker.
 */
#include <algorithm>

#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionWorker.h"

bool ZelConnection::postAllowed() const
{
    std::int32_t state = m_runState.load();
    // Posting is closed only in the stopping and exited states.
    return state != kStopping && state != kExited;
}

void ZelConnection::queueCommand(std::deque<std::string>& queue, const std::string& text, bool front)
{
    if (!postAllowed())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (front)
        queue.push_front(text);
    else
        queue.push_back(text);
    wake();
}

void ZelConnection::postCommand(const std::string& text)
{
    queueCommand(m_commands, text, false);
}

void ZelConnection::postCommandFront(const std::string& text)
{
    queueCommand(m_commands, text, true);
}

void ZelConnection::postBackgroundCommand(const std::string& text)
{
    queueCommand(m_backgroundCommands, text, false);
}

void ZelConnection::postConfigRead(const std::string& text)
{
    queueCommand(m_configReads, text, false);
}

std::deque<std::string>& ZelConnection::queueOf(WorkLevel level)
{
    switch (level) {
    case WorkLevel::kCommand:
        return m_commands;
    case WorkLevel::kConfigRead:
        return m_configReads;
    case WorkLevel::kBackground:
        break;
    }
    // kBackground, and any value the switch does not list, maps to the background queue.
    return m_backgroundCommands;
}

void ZelConnection::continueLater(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Front, so the handed-back command runs before newer ones at its level.
    queueOf(m_level).push_front(text);
}

void ZelConnection::appendEvent(const std::string& text)
{
    // Callers hold m_mutex, so workers are told of the event while it is still held.
    m_events.push_back(text);
    for (const auto& worker : workersCopy())
        worker->onEvent(text);
}

void ZelConnection::postEvent(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    appendEvent(text);
}

void ZelConnection::postEventOnce(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Skips text already waiting; once popped, the same event can be posted again.
    if (std::find(m_events.begin(), m_events.end(), text) == m_events.end())
        appendEvent(text);
}

std::string ZelConnection::popEvent()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_events.empty())
        return std::string();
    std::string text = std::move(m_events.front());
    m_events.pop_front();
    return text;
}

void ZelConnection::postLoad()
{
    // Queued duplicates are not checked here, unlike in postReload.
    if (operationInfo().name != "load")
        postCommand("LOAD");
}

void ZelConnection::postReload()
{
    if (operationInfo().name == "load")
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A reload is skipped if a load runs or LOAD already waits in either queue; otherwise it goes
    // to the config-read queue.
    for (const std::deque<std::string>* queue : {&m_commands, &m_configReads}) {
        if (std::find(queue->begin(), queue->end(), "LOAD") != queue->end())
            return;
    }
    postConfigRead("LOAD");
}

void ZelConnection::postScan()
{
    if (operationInfo().name != "scan")
        postCommand("SCAN");
}

void ZelConnection::postFetchLog(std::uint8_t address)
{
    postCommand("FETCH_LOG@" + std::to_string(address));
}

// Which work goes out next. The user's commands go first, each behind at
// most the request that is out. Below them the devices take turns
// (LineTurns): in its turn a device reads what its open page asks for, or
// else does one piece of its background work, a due live-value poll before
// a log page or string. A device that cannot be asked now (silent, or still
// owing a late answer) has no turn, so its work holds back nobody's.
#include <algorithm>

#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

ZelConnection::Turn ZelConnection::takeTurn()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Turn turn;
    if (!m_commands.empty()) {
        turn.level = WorkLevel::kCommand;
        turn.command = std::move(m_commands.front());
        m_commands.pop_front();
        m_turnAddress = commandAddress(turn.command);
        return turn;
    }
    const std::vector<std::uint8_t> ready = readyDevices();
    m_turns.noteReady(ready);
    std::uint8_t address = LineTurns::kSeveralDevices;
    if (!m_turns.next(ready, askableDevices(), address))
        return turn;
    m_turns.take(address);
    m_turnAddress = address;
    m_turnBegan = transactionCounter();
    turn.address = address;
    const auto own = [address](const std::string& c) { return commandAddress(c) == address; };
    if (const auto read = std::find_if(m_configReads.begin(), m_configReads.end(), own);
        read != m_configReads.end()) {
        turn.level = WorkLevel::kConfigRead;
        turn.command = std::move(*read);
        m_configReads.erase(read);
        return turn;
    }
    if (hasDuePoll(address)) {
        turn.poll = true;
        return turn;
    }
    const auto work = std::find_if(m_backgroundCommands.begin(), m_backgroundCommands.end(), own);
    if (work == m_backgroundCommands.end())
        return turn;
    turn.level = WorkLevel::kBackground;
    turn.command = std::move(*work);
    m_backgroundCommands.erase(work);
    return turn;
}

bool ZelConnection::hasDuePoll(std::uint8_t address) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::any_of(m_requestQueue.begin(), m_requestQueue.end(), [&](const RequestQueueEntry& entry) {
        return entry.address == address && entry.isDue(m_activeAddress);
    });
}

std::vector<std::uint8_t> ZelConnection::readyDevices() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::uint8_t> ready;
    std::vector<std::uint8_t> waiting;
    const auto add = [&](std::uint8_t address) {
        if (std::find(ready.begin(), ready.end(), address) != ready.end()
            || std::find(waiting.begin(), waiting.end(), address) != waiting.end())
            return;
        const bool canAsk = address == LineTurns::kSeveralDevices || (!isSilent(address) && !yields(address));
        (canAsk ? ready : waiting).push_back(address);
    };
    for (const std::deque<std::string>* queue : {&m_configReads, &m_backgroundCommands}) {
        for (const std::string& command : *queue)
            add(commandAddress(command));
    }
    for (const RequestQueueEntry& entry : m_requestQueue) {
        if (entry.isDue(m_activeAddress))
            add(entry.address);
    }
    return ready;
}

std::vector<std::uint8_t> ZelConnection::askableDevices() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::uint8_t> askable;
    for (const auto& endpoint : m_endpoints) {
        const std::uint8_t address = endpoint->m_modbusAddress;
        if (!isSilent(address) && !yields(address))
            askable.push_back(address);
    }
    return askable;
}

// The running work gives way to the user's commands, and below them when
// another device's turn has come, or its device used its share.
bool ZelConnection::mustGiveWay()
{
    if (m_level == WorkLevel::kCommand)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_commands.empty())
        return true;
    // A turn sends at least one request: two pieces of work that gave way
    // to each other before their first would send nothing at all.
    if (transactionCounter() == m_turnBegan)
        return false;
    std::vector<std::uint8_t> ready = readyDevices();
    m_turns.noteReady(ready);
    if (std::find(ready.begin(), ready.end(), m_turnAddress) == ready.end())
        ready.push_back(m_turnAddress);
    std::uint8_t address = LineTurns::kSeveralDevices;
    return !m_turns.next(ready, askableDevices(), address) || address != m_turnAddress;
}

bool ZelConnection::userCommandWaits() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_commands.empty();
}

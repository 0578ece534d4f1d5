/*
 * Ends the connections in two stages. ConnectionsHold takes a snapshot of the connections and asks
 * each to hold, then isOver is polled until none is running unheld or the limit passes.
 * stopAllConnections stops and joins them afterwards.
 */
#include "ZelConfig/AppShutdown.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "ZelHost/ZelConnection.h"
#include "qv4/core/Logger.h"

void ConnectionsHold::begin(std::uint32_t limitMs)
{
    // The list is a snapshot, so connections created after begin are neither asked nor waited for.
    m_connections = ZelConnection::all();
    m_limitMs = limitMs;
    for (const auto& connection : m_connections)
        connection->holdWork();
    // The stopwatch starts last, so isBegun turns true only after every hold was asked.
    m_since.start();
}

bool ConnectionsHold::isOver()
{
    const auto working = [](const std::shared_ptr<ZelConnection>& connection) {
        // A connection still counts as working only while it runs unheld; held or stopped ones are
        // done.
        return connection->runState() == ZelConnection::kRunning && !connection->isHeld();
    };
    if (std::none_of(m_connections.begin(), m_connections.end(), working))
        return true;
    if (m_since.elapsedMs() < static_cast<std::int32_t>(m_limitMs))
        return false;
    for (const auto& connection : m_connections) {
        if (working(connection))
            qv4::appLogger.startLine() << L"Connection " << connection->id()
                                       << L" did not end its work before the close" << std::endl;
    }
    return true;
}

void stopAllConnections()
{
    for (const auto& connection : ZelConnection::all())
        connection->requestStop();
    for (const auto& connection : ZelConnection::all())
        connection->stop();
}

void logApplicationExit(int exitCode)
{
    qv4::appLogger.startDatedLine() << L"App exit with code " << exitCode << std::endl << std::endl;
}

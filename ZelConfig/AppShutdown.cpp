#include "ZelConfig/AppShutdown.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "ZelHost/ZelConnection.h"
#include "qv4/core/Logger.h"

void holdAllConnections(std::uint32_t limitMs)
{
    const std::vector<std::shared_ptr<ZelConnection>> connections = ZelConnection::all();
    for (const auto& connection : connections)
        connection->holdWork();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (const auto& connection : connections) {
        while (connection->runState() == ZelConnection::kRunning && !connection->isHeld()) {
            if (std::chrono::steady_clock::now() > until) {
                qv4::appLogger.startLine() << L"Connection " << connection->id()
                                           << L" did not end its work before the close" << std::endl;
                break;
            }
            Sleep(1);
        }
    }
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

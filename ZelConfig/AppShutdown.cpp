#include "ZelConfig/AppShutdown.h"

#include <ostream>

#include "ZelHost/ZelConnection.h"
#include "qv4/core/Logger.h"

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

/*
 * Tests that stopAllConnections leaves each connection exited, and that logApplicationExit writes
 * a dated exit line followed by an empty line.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ScratchFolder.h"
#include "StartupTestSupport.h"
#include "ZelConfig/AppShutdown.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "qv4/core/Logger.h"

namespace {

TEST(AppShutdown, StopsAndJoinsEveryConnection)
{
    const auto first = makeTcpConnection("127.0.0.1", 41081);
    const auto second = makeTcpConnection("127.0.0.1", 41082);
    ASSERT_TRUE(first && second);

    stopAllConnections();

    EXPECT_EQ(first->runState(), ZelConnection::kExited);
    EXPECT_EQ(second->runState(), ZelConnection::kExited);
    removeAllConnections();
}

TEST(AppShutdown, TheExitLineIsDatedAndFollowedByAnEmptyLine)
{
    ScratchFolder folder;
    qv4::appLogger.open(folder.file(L"app.log"));
    logApplicationExit(3);
    qv4::appLogger.open(L"");

    const std::string log = readBytes(folder.path() / "app.log");
    // 11 bytes for the date and its blank, 20 for "App exit with code 3", and 4 for the two CRLF
    // endings.
    ASSERT_EQ(log.size(), 11u + 20u + 4u);
    EXPECT_EQ(log[4], '-');
    EXPECT_EQ(log.substr(10), " App exit with code 3\r\n\r\n");
}

} // namespace

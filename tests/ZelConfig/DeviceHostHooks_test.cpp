/*
 * Checks that once installDeviceHostHooks has run, every endpoint added to a connection gets a log
 * collector and an event collector and a device-information read is sent. Without the hooks, an
 * endpoint gets no log collector. A CommandRecorder added as a worker on the connection captures
 * the commands that are sent. TearDown removes all connections and clears both static creation
 * handlers, so hooks installed in one test do not reach the next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "StartupTestSupport.h"
#include "ZelConfig/DeviceHostHooks.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEventCollector.h"
#include "ZelHost/ZelLogCollector.h"

namespace {

class DeviceHostHooks : public ::testing::Test
{
protected:
    void TearDown() override
    {
        removeAllConnections();
        ZelConnection::setConnectionCreatedHandler(nullptr);
        ZelConnection::setEndpointCreatedHandler(nullptr);
    }
};

TEST_F(DeviceHostHooks, EveryNewDeviceGetsItsCollectorsAndItsStringsRead)
{
    installDeviceHostHooks();
    // Each test opens its TCP connection on its own local port.
    const std::shared_ptr<ZelConnection> connection = makeTcpConnection("127.0.0.1", 41071);
    ASSERT_TRUE(connection);
    auto recorder = std::make_shared<CommandRecorder>();
    connection->addWorker(recorder);

    auto endpoint = std::make_shared<ZelEndpointBackend>(0, 17);
    connection->addEndpoint(endpoint);
    {
        // The collector pointers are read while holding the connection's recursive mutex.
        std::lock_guard<std::recursive_mutex> lock(connection->mutex());
        ASSERT_TRUE(endpoint->m_logCollector);
        EXPECT_TRUE(endpoint->m_eventCollector);
    }
    // The strings loader reads the device information of every new device.
    EXPECT_TRUE(waitFor([&] { return recorder->sawPrefix("MODBUS NOW >17:{[04 03 98 00 03]"); }));

    // A device at the same address again gets new collectors.
    auto again = std::make_shared<ZelEndpointBackend>(0, 17);
    connection->addEndpoint(again);
    std::lock_guard<std::recursive_mutex> lock(connection->mutex());
    EXPECT_NE(again->m_logCollector, endpoint->m_logCollector);
}

TEST_F(DeviceHostHooks, WithoutThemDevicesHaveNoCollectors)
{
    // No hooks are installed in this test, and TearDown has cleared the handlers set by the other
    // test, so nothing attaches collectors to the new endpoint.
    const std::shared_ptr<ZelConnection> connection = makeTcpConnection("127.0.0.1", 41072);
    ASSERT_TRUE(connection);
    auto endpoint = std::make_shared<ZelEndpointBackend>(0, 17);
    connection->addEndpoint(endpoint);
    std::lock_guard<std::recursive_mutex> lock(connection->mutex());
    EXPECT_FALSE(endpoint->m_logCollector);
}

} // namespace

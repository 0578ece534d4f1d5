/*
 * Installs two static creation handlers on ZelConnection. One hands each new connection three
 * workers, in a fixed order. The other gives each new endpoint backend a log collector and an
 * event collector.
 */
#include "ZelConfig/DeviceHostHooks.h"

#include <memory>

#include "ZelConfig/DeviceAddressFollower.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionRecoveryWorker.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEventCollector.h"
#include "ZelHost/ZelLogCollector.h"
#include "ZelHost/ZelStringsLoader.h"

namespace {

void onConnectionCreated(const std::shared_ptr<ZelConnection>& connection)
{
    // Added in this order: recovery first, then the strings loader, then the address follower.
    connection->addWorker(std::make_shared<ZelConnectionRecoveryWorker>());
    connection->addWorker(std::make_shared<ZelStringsLoader>());
    connection->addWorker(std::make_shared<DeviceAddressFollower>());
}

void onEndpointCreated(ZelEndpointBackend& endpoint)
{
    // The log collector takes the endpoint's m_modbusAddress as it stands at creation; the event
    // collector takes nothing.
    endpoint.m_logCollector = std::make_shared<ZelLogCollector>(endpoint.m_modbusAddress);
    endpoint.m_eventCollector = std::make_shared<ZelEventCollector>();
}

} // namespace

void installDeviceHostHooks()
{
    ZelConnection::setConnectionCreatedHandler(onConnectionCreated);
    ZelConnection::setEndpointCreatedHandler(onEndpointCreated);
}

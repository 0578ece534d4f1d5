// The user interface's side of following a device to its new address (the
// connection's side: DeviceAddressFollower): the device shown goes on being
// shown at its new entry, and the configuration file lists the new address.
#include "ZelConfig/AppWindow.h"

#include <memory>
#include <string>

#include "qv4/core/Logger.h"
#include "ZelConfig/Configuration.h"
#include "ZelConfig/DeviceAddressFollower.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"

void AppWindow::followMovedDevice(const std::string& event, const std::shared_ptr<ZelConnection>& connection)
{
    std::uint8_t address = 0;
    std::int32_t oldEndpointId = 0;
    std::int32_t newEndpointId = 0;
    if (!DeviceAddressFollower::parseMovedEvent(event, address, oldEndpointId, newEndpointId)) {
        activateFollowedDevice();
        return;
    }
    if (newEndpointId == 0 && connection)
        newEndpointId = connection->endpointIdByAddress(address);
    const std::shared_ptr<ZelConnection> home = ZelConnection::findByEndpoint(newEndpointId);
    qv4::appLogger.startLine() << L"Device of endpoint " << oldEndpointId << L" now answers at Modbus address "
                               << unsigned(address) << L" as endpoint " << newEndpointId << std::endl;
    if (home && m_activeEndpointId == oldEndpointId) {
        setActiveDevice(static_cast<uint32_t>(newEndpointId));
        showCommonHeader();
        // Its live polls follow its model, known once its header is read.
        if (!ZelEndpoint(newEndpointId).header().isValid())
            m_followedEndpointId = newEndpointId;
    }
    renderDevicesTable();
    saveConfiguration(m_configPath);
}

void AppWindow::activateFollowedDevice()
{
    if (m_followedEndpointId == 0)
        return;
    if (m_followedEndpointId != m_activeEndpointId) {
        m_followedEndpointId = 0; // the user has chosen another device meanwhile
        return;
    }
    if (!ZelEndpoint(m_followedEndpointId).header().isValid())
        return;
    m_followedEndpointId = 0;
    setActiveDevice(static_cast<uint32_t>(m_activeEndpointId));
}

void AppWindow::followDeviceToConnection(const std::shared_ptr<ZelConnection>& from,
                                         const std::shared_ptr<ZelConnection>& to)
{
    if (!from || !to || from == to)
        return;
    const std::uint8_t address = from->addressOfEndpoint(m_activeEndpointId);
    if (address == 0)
        return;
    // Added at once, so that the configuration written next lists it.
    std::int32_t newEndpointId = to->endpointIdByAddress(address);
    if (newEndpointId == 0)
        newEndpointId = to->addEndpoint(std::make_shared<ZelEndpointBackend>(to->id(), address));
    // A serial line or the emulator still reaches the device.
    if (from->peer().type == "TCP")
        from->postCommand(DeviceAddressFollower::leaveCommand(address, newEndpointId));
}

// The user interface's side of following a device to its new address (the
// connection's side: DeviceAddressFollower): the device shown goes on being
// shown at its new entry, and the configuration file lists the new address.
#include "ZelConfig/AppWindow.h"

#include <algorithm>
#include <memory>
#include <string>

#include "qv4/core/Logger.h"
#include "ZelConfig/Configuration.h"
#include "ZelConfig/DeviceAddressFollower.h"
#include "ZelConfig/DeviceEntries.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpoint.h"

void AppWindow::followMovedDevice(const std::string& event, const std::shared_ptr<ZelConnection>& connection)
{
    const FollowerEvent followed = DeviceAddressFollower::parseEvent(event);
    switch (followed.kind) {
    case FollowerEvent::None:
        activateFollowedDevice();
        break;
    case FollowerEvent::Moved:
        onDeviceMoved(followed, connection);
        break;
    case FollowerEvent::Lost:
        showLostDevice(followed.address, connection);
        break;
    case FollowerEvent::Stayed:
        withdrawFollowedEntry(followed.newEndpointId);
        break;
    case FollowerEvent::Withdrawn:
        renderDevicesTable();
        saveConfiguration(m_configPath);
        break;
    }
}

void AppWindow::onDeviceMoved(const FollowerEvent& moved, const std::shared_ptr<ZelConnection>& connection)
{
    int32_t newEndpointId = moved.newEndpointId;
    if (newEndpointId == 0 && connection)
        newEndpointId = connection->endpointIdByAddress(moved.address);
    std::erase_if(m_networkMoves, [&](const NetworkMove& move) { return move.endpointId == newEndpointId; });
    const std::shared_ptr<ZelConnection> home = ZelConnection::findByEndpoint(newEndpointId);
    qv4::appLogger.startLine() << L"Device of endpoint " << moved.oldEndpointId << L" now answers at Modbus address "
                               << unsigned(moved.address) << L" as endpoint " << newEndpointId << std::endl;
    if (home) {
        // Its saves still pending end on its pages at the new entry.
        m_pendingApplies.moveDevice(moved.oldEndpointId, newEndpointId);
        if (m_activeEndpointId == moved.oldEndpointId) {
            setActiveDevice(static_cast<uint32_t>(newEndpointId));
            showCommonHeader();
            // Its live polls follow its model, known once its header is read.
            if (!ZelEndpoint(newEndpointId).header().isValid())
                m_followedEndpointId = newEndpointId;
        }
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
    showCommonHeader();
}

void AppWindow::followDeviceToConnection(const std::shared_ptr<ZelConnection>& from, const std::string& host,
                                         int32_t port)
{
    std::vector<int32_t> known;
    for (const auto& connection : ZelConnection::all())
        known.push_back(connection->id());
    const std::shared_ptr<ZelConnection> to = makeTcpConnection(host, port);
    if (!from || !to || from == to)
        return;
    const uint8_t address = from->addressOfEndpoint(m_activeEndpointId);
    if (address == 0)
        return;
    // Added at once, so that the configuration written next lists it; an
    // entry that was there already is not this move's to withdraw.
    int32_t newEndpointId = to->endpointIdByAddress(address);
    if (newEndpointId == 0) {
        newEndpointId = addDeviceEntry(*to, address);
        const bool created = std::find(known.begin(), known.end(), to->id()) == known.end();
        m_networkMoves.push_back({newEndpointId, to->id(), created});
    }
    from->postCommand(DeviceAddressFollower::leaveCommand(address, newEndpointId));
}

// The device did not take its new network address: the entry made for it
// there goes, with the connection when it was made for the entry alone.
void AppWindow::withdrawFollowedEntry(int32_t newEndpointId)
{
    const auto move = std::find_if(m_networkMoves.begin(), m_networkMoves.end(),
                                   [&](const NetworkMove& m) { return m.endpointId == newEndpointId; });
    if (move == m_networkMoves.end())
        return;
    const NetworkMove withdrawn = *move;
    m_networkMoves.erase(move);
    const std::shared_ptr<ZelConnection> there = ZelConnection::findById(withdrawn.connectionId);
    const uint8_t address = there ? there->addressOfEndpoint(newEndpointId) : 0;
    if (address == 0)
        return;
    qv4::appLogger.startLine() << L"Device did not take its new network address: endpoint " << newEndpointId
                               << L" is withdrawn" << std::endl;
    if (withdrawn.connectionCreated && there->endpointIds() == std::vector<int32_t>{newEndpointId}) {
        ZelConnection::remove(there->id());
        renderConnectionsTable();
        renderDevicesTable();
        saveConfiguration(m_configPath);
    } else {
        // The configuration is saved once the entry is gone.
        there->postCommand(DeviceAddressFollower::withdrawCommand(address));
    }
}

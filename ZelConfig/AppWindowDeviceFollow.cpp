// The user interface's side of following a device to its new address (the
// connection's side: DeviceAddressFollower): the device shown goes on being
// shown at its new entry, and the configuration file lists the new address
// as soon as the device took it.
#include "ZelConfig/AppWindow.h"

#include <algorithm>
#include <memory>
#include <string>

#include "qv4/core/Logger.h"
#include "ZelConfig/Configuration.h"
#include "ZelConfig/DeviceAddressFollower.h"
#include "ZelConfig/DeviceEntries.h"
#include "ZelConfig/LineSpeedNotice.h"
#include "ZelHost/NetworkBlocks.h"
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
        qv4::appLogger.startLine() << L"Device of endpoint " << followed.oldEndpointId
                                   << L" now answers at Modbus address " << unsigned(followed.address)
                                   << L" as endpoint " << followed.newEndpointId << std::endl;
        onDeviceMoved(followed.oldEndpointId, followed.newEndpointId);
        renderDevicesTable();
        if (m_pageId == PageConnect)
            renderKnownDevices(); // the entry to remove is the moved one
        saveConfigurationLater();
        break;
    case FollowerEvent::Lost:
        showLostDevice(followed.address, connection);
        break;
    case FollowerEvent::Network:
        onNetworkSettingsTaken(followed, connection);
        break;
    case FollowerEvent::Speed:
        onLineSpeedChanged(followed, connection);
        break;
    }
}

void AppWindow::onDeviceMoved(int32_t oldEndpointId, int32_t newEndpointId)
{
    if (!ZelConnection::findByEndpoint(newEndpointId))
        return;
    // Its saves still pending, and the results of those that ended, are on
    // its pages at the new entry; so is its reset.
    m_applies.moveDevice(oldEndpointId, newEndpointId);
    moveHeldSaves(oldEndpointId, newEndpointId);
    if (m_resetRun.endpointId == oldEndpointId)
        m_resetRun.endpointId = newEndpointId;
    if (m_activeEndpointId != oldEndpointId)
        return;
    setActiveDevice(static_cast<uint32_t>(newEndpointId));
    showCommonHeader();
    // Its live polls follow its model, known once its header is read.
    if (!ZelEndpoint(newEndpointId).header().isValid())
        m_followedEndpointId = newEndpointId;
}

void AppWindow::removeDevice(ZelConnection& connection, uint8_t address)
{
    const int32_t endpointId = connection.endpointIdByAddress(address);
    removeDeviceEntry(connection, address);
    if (endpointId == 0)
        return;
    dropDeviceApplies(endpointId);
    std::erase_if(m_networkMoves, [endpointId](const NetworkMove& m) { return m.endpointId == endpointId; });
    if (m_followedEndpointId == endpointId)
        m_followedEndpointId = 0;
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

void AppWindow::expectNetworkMove(const std::shared_ptr<ZelConnection>& from, const std::string& host, int32_t port,
                                  uint16_t block)
{
    const uint8_t address = from ? from->addressOfEndpoint(m_activeEndpointId) : 0;
    if (address == 0)
        return;
    const auto sameDevice = [&](const NetworkMove& m) {
        return m.connectionId == from->id() && m.address == address;
    };
    std::erase_if(m_networkMoves, sameDevice);
    const PeerDescriptor peer = from->peer();
    if (peer.type == "TCP" && peer.address == host && peer.port == port)
        return; // the device stays where this connection reaches it
    m_networkMoves.push_back({m_activeEndpointId, from->id(), address, host, port, block});
}

// The device took its new network settings: it has an entry on the
// connection there from now on. Where the device left its connection, it is
// shown there.
void AppWindow::onNetworkSettingsTaken(const FollowerEvent& taken, const std::shared_ptr<ZelConnection>& from)
{
    if (!from)
        return;
    const auto found = std::find_if(m_networkMoves.begin(), m_networkMoves.end(), [&](const NetworkMove& m) {
        return m.connectionId == from->id() && m.address == taken.address && m.block == taken.block;
    });
    if (found == m_networkMoves.end())
        return;
    const NetworkMove move = *found;
    m_networkMoves.erase(found);
    const std::shared_ptr<ZelConnection> to = makeTcpConnection(move.host, move.port);
    if (!to) {
        qv4::appLogger.startLine() << L"No connection to the device's new network address" << std::endl;
        return;
    }
    const int32_t newEndpointId = addDeviceEntry(*to, move.address);
    to->postLoad();
    qv4::appLogger.startLine() << L"Device of endpoint " << move.endpointId << L" took its new network address: endpoint "
                               << newEndpointId << std::endl;
    if (from->addressOfEndpoint(move.endpointId) == 0)
        onDeviceMoved(move.endpointId, newEndpointId);
    renderConnectionsTable();
    renderDevicesTable();
    saveConfigurationLater();
}

void AppWindow::onLineSpeedChanged(const FollowerEvent& changed, const std::shared_ptr<ZelConnection>& connection)
{
    if (!connection)
        return;
    // Also when the window closes right after: the file keeps the line's
    // speed, which the device no longer has.
    const PeerDescriptor line = connection->peer();
    qv4::appLogger.startLine() << L"Device #" << unsigned(changed.address) << L" on " << qv4::StringRef(line.address).toWString()
                               << L" now answers at " << changed.speed << L" bit/s; its connection's speed is "
                               << line.speed << L" bit/s" << std::endl;
    const std::wstring notice = lineSpeedNoticeHtml(changed.speed, connection->id());
    const int32_t endpointId = connection->endpointIdByAddress(changed.address);
    if (m_pageId == PageModal && m_resetRun.connectionId == connection->id() && m_resetRun.endpointId == endpointId) {
        m_ie.setInnerHtml(L"reset_speed_text", notice);
        m_ie.showElement(L"reset_speed", true);
        return;
    }
    if (ApplyRecord* save = m_applies.pending({PageEditDevice, endpointId, -1}, L"btnApplyIdentifiers"))
        save->noticeHtml = notice;
}

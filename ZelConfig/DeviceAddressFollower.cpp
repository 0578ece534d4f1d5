#include "ZelConfig/DeviceAddressFollower.h"

#include <memory>
#include <mutex>
#include <string_view>

#include "qv4/core/TextCursor.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DevicePlace.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

using Cursor = qv4::TextCursor<char>;

constexpr char kMovedEvent[] = "FOLLOW.Moved";
constexpr char kLostEvent[] = "FOLLOW.Lost";
constexpr char kNetworkEvent[] = "FOLLOW.Network";
constexpr char kSpeedEvent[] = "FOLLOW.Speed";
// The reset modes that restore the factory connection settings.
constexpr std::uint32_t kRestoreConnection = 3;
constexpr std::uint32_t kRestoreFactory = 4;

Cursor cursorOf(std::string_view text)
{
    return Cursor(text.data(), text.data() + text.size());
}

std::string number(std::uint8_t address)
{
    return std::to_string(address);
}

// Where the device at from answers once it took every packet.
DevicePlace placeAfterPackets(const DevicePlace& from, const PacketList& packets, const TcpBlock* current)
{
    DevicePlace to = from;
    for (const auto& packet : packets)
        to = placeAfterWrite(to, ByteCursor(packet.data(), packet.size()), current);
    return to;
}

} // namespace

std::string DeviceAddressFollower::movedEvent(std::uint8_t address, std::int32_t oldEndpointId,
                                              std::int32_t newEndpointId)
{
    return addressedPairText(kMovedEvent, address, oldEndpointId, newEndpointId);
}

std::string DeviceAddressFollower::lostEvent(std::uint8_t address)
{
    return addressedText(kLostEvent, address);
}

std::string DeviceAddressFollower::networkEvent(std::uint8_t address, std::uint16_t block)
{
    return addressedIndexText(kNetworkEvent, address, block);
}

std::string DeviceAddressFollower::speedEvent(std::uint8_t address, std::uint32_t speed)
{
    return addressedIndexText(kSpeedEvent, address, static_cast<std::int32_t>(speed));
}

FollowerEvent DeviceAddressFollower::parseEvent(const std::string& event)
{
    FollowerEvent parsed;
    std::int32_t speed = 0;
    if (cursorOf(event).scan(kMovedEvent, "@", parsed.address, "(", parsed.oldEndpointId, ",", parsed.newEndpointId,
                             ")", qv4::scanEnd))
        parsed.kind = FollowerEvent::Moved;
    else if (cursorOf(event).parseTagged(kLostEvent, parsed.address))
        parsed.kind = FollowerEvent::Lost;
    else if (cursorOf(event).parseTagged(kNetworkEvent, parsed.address, parsed.block))
        parsed.kind = FollowerEvent::Network;
    else if (cursorOf(event).parseTagged(kSpeedEvent, parsed.address, speed) && speed > 0) {
        parsed.kind = FollowerEvent::Speed;
        parsed.speed = static_cast<std::uint32_t>(speed);
    } else
        parsed = FollowerEvent();
    return parsed;
}

void DeviceAddressFollower::onCommand(const std::string& text)
{
    noteRestart(text);
}

// Where the device will answer is known before the command runs: a restart
// resets the image.
void DeviceAddressFollower::noteRestart(const std::string& text)
{
    m_restart = Restart::None;
    const std::shared_ptr<ZelConnection> c = connection();
    if (!c)
        return;
    std::uint8_t address = 0;
    PacketList packets;
    std::uint32_t mode = 0;
    m_target = 0;
    m_targetSpeed = 0;
    m_networkBlock = 0;
    m_leaves = false;
    const PeerDescriptor line = c->peer();
    if (parsePacketCommand(text, ">GEN", address, packets)) {
        const DevicePlace to = placeAfterPackets({line, address}, packets, nullptr);
        m_target = to.address;
        m_targetSpeed = to.peer.speed;
        m_restart = Restart::ModbusSettings;
    } else if (parsePacketCommand(text, ">TCP", address, packets)) {
        // Over TCP the device is reached at its network address: another
        // one takes it off this connection.
        const std::shared_ptr<ZelEndpointBackend> endpoint = c->endpointByAddress(address);
        if (endpoint && endpoint->isBlockRead(TcpBlock::kRegister))
            m_leaves = !(placeAfterPackets({line, address}, packets, &endpoint->m_ethernet).peer == line);
        m_networkBlock = TcpBlock::kRegister;
        m_restart = Restart::NetworkSettings;
    } else if (parsePacketCommand(text, ">SERVERS", address, packets)) {
        m_networkBlock = SrvBlock::kRegister;
        m_restart = Restart::NetworkSettings;
    } else if (cursorOf(text).scan("RESET_EP@", address, "#", mode, qv4::scanEnd)
               && (mode == kRestoreConnection || mode == kRestoreFactory)) {
        const std::shared_ptr<ZelEndpointBackend> endpoint = c->endpointByAddress(address);
        if (endpoint && endpoint->m_factory.isLoaded()) {
            const DevicePlace to = placeAfterFactoryReset({line, address}, endpoint->m_factory);
            m_target = to.address;
            m_targetSpeed = to.peer.speed;
        }
        m_restart = Restart::FactoryReset;
    } else {
        return;
    }
    m_address = address;
}

void DeviceAddressFollower::onEvent(const std::string& text)
{
    switch (m_restart) {
    case Restart::None:
        return;
    case Restart::ModbusSettings:
    case Restart::NetworkSettings:
        // Every packet was accepted, and the device restarts with them; or
        // the last one's answer was lost, and the device was found where
        // it puts it.
        if (text != "RESET.Begin" && text != "!WRITE_MOVED!")
            return;
        break;
    case Restart::FactoryReset:
        // The console command was typed: the device restores its settings.
        // A reset that failed before leaves the device where it was.
        if (text == "RESET.Done" && m_target == 0) {
            m_restart = Restart::None;
            reportLost(m_address);
            return;
        }
        if (text == "RESET.Fail")
            m_restart = Restart::None;
        // A device given another line speed is followed only once the reset
        // found it answering there.
        if (text != (leavesLineSpeed() ? "RESET.Done" : "RESET.Factory") || m_target == 0)
            return;
        break;
    }
    deviceTookSettings();
}

// Runs on the connection's thread, inside the restarting command: the moved
// entry is in the list before anything else runs, and the commands posted
// to the front of the queue run right after the restart.
void DeviceAddressFollower::deviceTookSettings()
{
    const Restart restart = m_restart;
    m_restart = Restart::None; // the events posted below pass here again
    const std::shared_ptr<ZelConnection> c = connection();
    if (!c)
        return;
    std::lock_guard<std::recursive_mutex> lock(c->mutex());
    // An entry the user removed meanwhile stays removed.
    if (c->endpointIdByAddress(m_address) == 0)
        return;
    if (restart == Restart::NetworkSettings) {
        if (m_leaves)
            leaveConnection(m_address);
        c->postEvent(networkEvent(m_address, m_networkBlock));
        return;
    }
    const std::uint8_t answersAt = m_target != 0 ? m_target : m_address;
    if (answersAt != m_address)
        moveEntry(m_address, answersAt);
    reportSpeed(answersAt, m_targetSpeed);
}

bool DeviceAddressFollower::leavesLineSpeed() const
{
    const std::shared_ptr<ZelConnection> c = connection();
    return c && c->peer().type == "RTU" && m_targetSpeed != 0 && m_targetSpeed != c->peer().speed;
}

void DeviceAddressFollower::moveEntry(std::uint8_t from, std::uint8_t to)
{
    const std::shared_ptr<ZelConnection> c = connection();
    const std::int32_t oldEndpointId = c ? c->endpointIdByAddress(from) : 0;
    if (oldEndpointId == 0)
        return;
    c->traceLog().line("Device #" + number(from) + " will answer at #" + number(to) + ": its entry follows it.");
    endRequests(from);
    if (c->activeAddress() == from)
        c->setActiveAddress(to);
    c->dropEndpoint(from);
    // An entry already there is kept: its id is the one the user interface
    // knows.
    std::int32_t newEndpointId = c->endpointIdByAddress(to);
    if (newEndpointId == 0)
        newEndpointId = c->addEndpoint(std::make_shared<ZelEndpointBackend>(c->id(), to));
    c->postEvent(movedEvent(to, oldEndpointId, newEndpointId));
    c->postCommandFront("LOAD");
}

void DeviceAddressFollower::leaveConnection(std::uint8_t address)
{
    const std::shared_ptr<ZelConnection> c = connection();
    if (!c || c->endpointIdByAddress(address) == 0)
        return;
    c->traceLog().line("Device #" + number(address) + " will answer at its new network address: its entry here ends.");
    endRequests(address);
    c->dropEndpoint(address);
}

void DeviceAddressFollower::reportLost(std::uint8_t address)
{
    const std::shared_ptr<ZelConnection> c = connection();
    if (!c)
        return;
    c->traceLog().line("Device #" + number(address) +
                       " went back to its factory connection settings, which were not read: "
                       "it may now answer at another address.");
    endRequests(address);
    c->postEvent(lostEvent(address));
}

void DeviceAddressFollower::reportSpeed(std::uint8_t address, std::int32_t speed)
{
    const std::shared_ptr<ZelConnection> c = connection();
    if (!c || speed == 0)
        return;
    const PeerDescriptor line = c->peer();
    if (line.type != "RTU" || line.speed == speed)
        return;
    c->traceLog().line("Device #" + number(address) + " will answer at " + std::to_string(speed) +
                       " bit/s, not at the line's " + std::to_string(line.speed) + " bit/s.");
    c->postEvent(speedEvent(address, speed));
}

void DeviceAddressFollower::endRequests(std::uint8_t address)
{
    // Every request's PDU begins with the empty prefix.
    if (const std::shared_ptr<ZelConnection> c = connection())
        c->cancelReadRequests(address, ByteCursor());
}

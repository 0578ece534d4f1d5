#include "ZelConfig/DeviceAddressFollower.h"

#include <memory>
#include <string_view>

#include "qv4/core/TextCursor.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointWrite.h"

namespace {

using Cursor = qv4::TextCursor<char>;

constexpr char kLeaveWord[] = "LEAVE_EP";
constexpr char kWithdrawWord[] = "WITHDRAW_EP";
// User tags: the connection posts each back as an event once every command
// before it has run.
constexpr char kMovedMarker[] = "!USERTAGMOVED_EP";
constexpr char kLostMarker[] = "!USERTAGLOST_EP";
constexpr char kStayedMarker[] = "!USERTAGSTAYED_EP";
constexpr char kWithdrawnMarker[] = "!USERTAGWITHDRAWN_EP";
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

// The Modbus address that a ">GEN" command's general block gives the
// device; 0 when none of its packets writes that block.
std::uint8_t modbusAddressWritten(const PacketList& packets)
{
    for (const auto& packet : packets) {
        const WrittenRegisters written = zelWrittenRegisters(ByteCursor(packet.data(), packet.size()));
        GenBlock general;
        if (written.firstRegister == GenBlock::kRegister && general.assign(written.data.cur, written.data.size()))
            return general.modbusAddress();
    }
    return 0;
}

} // namespace

std::string DeviceAddressFollower::leaveCommand(std::uint8_t address, std::int32_t newEndpointId)
{
    return addressedIndexText(kLeaveWord, address, newEndpointId);
}

std::string DeviceAddressFollower::withdrawCommand(std::uint8_t address)
{
    return addressedText(kWithdrawWord, address);
}

std::string DeviceAddressFollower::movedEvent(std::uint8_t address, std::int32_t oldEndpointId,
                                              std::int32_t newEndpointId)
{
    return addressedPairText(kMovedMarker, address, oldEndpointId, newEndpointId);
}

std::string DeviceAddressFollower::lostEvent(std::uint8_t address)
{
    return addressedText(kLostMarker, address);
}

std::string DeviceAddressFollower::stayedEvent(std::uint8_t address, std::int32_t newEndpointId)
{
    return addressedIndexText(kStayedMarker, address, newEndpointId);
}

std::string DeviceAddressFollower::withdrawnEvent(std::uint8_t address)
{
    return addressedText(kWithdrawnMarker, address);
}

FollowerEvent DeviceAddressFollower::parseEvent(const std::string& event)
{
    FollowerEvent parsed;
    if (cursorOf(event).scan(kMovedMarker, "@", parsed.address, "(", parsed.oldEndpointId, ",", parsed.newEndpointId,
                             ")", qv4::scanEnd))
        parsed.kind = FollowerEvent::Moved;
    else if (cursorOf(event).parseTagged(kLostMarker, parsed.address))
        parsed.kind = FollowerEvent::Lost;
    else if (cursorOf(event).parseTagged(kStayedMarker, parsed.address, parsed.newEndpointId))
        parsed.kind = FollowerEvent::Stayed;
    else if (cursorOf(event).parseTagged(kWithdrawnMarker, parsed.address))
        parsed.kind = FollowerEvent::Withdrawn;
    else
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
    if (parsePacketCommand(text, ">GEN", address, packets)) {
        m_target = modbusAddressWritten(packets);
        m_restart = Restart::ModbusSettings;
    } else if (parsePacketCommand(text, ">TCP", address, packets)
               || parsePacketCommand(text, ">SERVERS", address, packets)) {
        m_networkMoved.erase(address);
        m_restart = Restart::NetworkSettings;
    } else if (cursorOf(text).scan("RESET_EP@", address, "#", mode, qv4::scanEnd)
               && (mode == kRestoreConnection || mode == kRestoreFactory)) {
        const std::shared_ptr<ZelEndpointBackend> endpoint = c->endpointByAddress(address);
        m_target = endpoint && endpoint->m_factory.isLoaded() ? endpoint->m_factory.modbusAddress() : 0;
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
        // Every packet was accepted, and the device restarts with them.
        if (text != "RESET.Begin")
            return;
        if (m_target != 0 && m_target != m_address)
            moveEntry(m_address, m_target);
        break;
    case Restart::NetworkSettings:
        if (text != "RESET.Begin")
            return;
        m_networkMoved.insert(m_address);
        break;
    case Restart::FactoryReset:
        // A failed reset leaves the device where it was.
        if (text == "RESET.Done")
            followFactoryReset();
        else if (text != "RESET.Fail")
            return;
        break;
    }
    m_restart = Restart::None;
}

void DeviceAddressFollower::followFactoryReset()
{
    if (m_target != 0) {
        if (m_target != m_address)
            moveEntry(m_address, m_target);
        return;
    }
    const std::shared_ptr<ZelConnection> c = connection();
    if (!c)
        return;
    c->traceLog().line("Device #" + number(m_address) +
                       " went back to its factory connection settings, which were not read: "
                       "it may now answer at another address.");
    endRequests(m_address);
    report(lostEvent(m_address));
}

bool DeviceAddressFollower::handleCommand(const std::string& text)
{
    std::uint8_t address = 0;
    std::int32_t newEndpointId = 0;
    if (cursorOf(text).parseTagged(kLeaveWord, address, newEndpointId)) {
        leave(address, newEndpointId);
        return true;
    }
    if (cursorOf(text).parseTagged(kWithdrawWord, address)) {
        // Front of the queue, last first.
        report(withdrawnEvent(address));
        if (const std::shared_ptr<ZelConnection> c = connection())
            c->postCommandFront(addressedText("DEL_EP", address));
        return true;
    }
    return false;
}

// Runs while the restarting command still runs: the commands posted here
// come right after it.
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
    // Front of the queue, last first.
    c->postCommandFront(movedEvent(to, oldEndpointId, 0));
    c->postCommandFront("LOAD");
    c->postCommandFront(addressedText("ADD_EP", to));
    c->postCommandFront(addressedText("DEL_EP", from));
}

void DeviceAddressFollower::leave(std::uint8_t address, std::int32_t newEndpointId)
{
    const std::shared_ptr<ZelConnection> c = connection();
    if (!c)
        return;
    if (m_networkMoved.erase(address) == 0) {
        c->traceLog().line("Device #" + number(address) + " keeps its entry: it did not take new network settings.");
        report(stayedEvent(address, newEndpointId));
        return;
    }
    // A serial line or the emulator still reaches the device.
    const std::int32_t oldEndpointId = c->endpointIdByAddress(address);
    if (oldEndpointId == 0 || c->peer().type != "TCP")
        return;
    c->traceLog().line("Device #" + number(address) + " answers at its new network address: its entry here ends.");
    endRequests(address);
    c->postCommandFront(movedEvent(address, oldEndpointId, newEndpointId));
    c->postCommandFront(addressedText("DEL_EP", address));
}

void DeviceAddressFollower::endRequests(std::uint8_t address)
{
    // Every request's PDU begins with the empty prefix.
    if (const std::shared_ptr<ZelConnection> c = connection())
        c->cancelReadRequests(address, ByteCursor());
}

// Runs while a command still runs: the event comes right after it.
void DeviceAddressFollower::report(const std::string& event)
{
    if (const std::shared_ptr<ZelConnection> c = connection())
        c->postCommandFront(event);
}

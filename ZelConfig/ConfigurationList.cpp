/*
 * Merges device edits into a connection by time, so that the later of an addition and a removal of
 * a device holds. deviceEditedAt gives the time the target already records for an address, and
 * setDevice and unsetDevice write the winning fact. Between them they keep an address in either
 * devices or removedDevices, never both, with a time in deviceSetAt only for a listed device.
 * addConnection uses the merge to fold a connection into the one the list holds for the same peer
 * rather than adding a second.
 */
#include "ZelConfig/ConfigurationList.h"

#include <algorithm>

namespace {

// When the connection last had the device added or removed; -1 when it
// holds nothing of it.
std::int64_t deviceEditedAt(const ConfiguredConnection& connection, std::uint8_t address)
{
    // A removal is looked up first. An untimed listed device reads as 0 and an absent one as -1,
    // so from's untimed addition (0) still beats absence but not an untimed presence: 0 > 0 is
    // false.
    if (const auto removed = connection.removedDevices.find(address); removed != connection.removedDevices.end())
        return removed->second;
    if (std::find(connection.devices.begin(), connection.devices.end(), address) == connection.devices.end())
        return -1;
    const auto added = connection.deviceSetAt.find(address);
    return added != connection.deviceSetAt.end() ? added->second : 0;
}

void setDevice(ConfiguredConnection& connection, std::uint8_t address, std::int64_t at)
{
    connection.removedDevices.erase(address);
    if (std::find(connection.devices.begin(), connection.devices.end(), address) == connection.devices.end())
        connection.devices.push_back(address);
    // A zero time is not stored, because an untimed listed device already reads as 0.
    if (at != 0)
        connection.deviceSetAt[address] = at;
}

void unsetDevice(ConfiguredConnection& connection, std::uint8_t address, std::int64_t at)
{
    // Removes every occurrence of the address, and its addition time with it.
    std::erase(connection.devices, address);
    connection.deviceSetAt.erase(address);
    connection.removedDevices[address] = at;
}

} // namespace

void takeDeviceEdits(ConfiguredConnection& into, const ConfiguredConnection& from)
{
    for (const std::uint8_t address : from.devices) {
        const auto added = from.deviceSetAt.find(address);
        const std::int64_t at = added != from.deviceSetAt.end() ? added->second : 0;
        // Additions are taken first, then removals. An address gets a new fact only when from's
        // time is strictly later than into's, so equal times leave into as it is.
        if (at > deviceEditedAt(into, address))
            setDevice(into, address, at);
    }
    for (const auto& [address, at] : from.removedDevices) {
        if (at > deviceEditedAt(into, address))
            unsetDevice(into, address, at);
    }
}

void addConnection(ConfigurationList& list, const ConfiguredConnection& connection)
{
    auto same = std::find_if(list.connections.begin(), list.connections.end(),
                             [&](const ConfiguredConnection& each) { return each.peer == connection.peer; });
    if (same == list.connections.end()) {
        list.connections.push_back(connection);
        return;
    }
    // Only device edits are taken from the incoming connection. Its id, peer, peerSetAt and backAt
    // are dropped, and the entry already in the list keeps its own.
    takeDeviceEdits(*same, connection);
}

#include "ZelConfig/ConfigurationEdits.h"

#include <algorithm>

namespace {

using Devices = std::vector<std::uint8_t>;

bool holds(const Devices& devices, std::uint8_t address)
{
    return std::find(devices.begin(), devices.end(), address) != devices.end();
}

// The devices of a that b does not hold, in a's order.
Devices without(const Devices& a, const Devices& b)
{
    Devices rest;
    for (const std::uint8_t address : a) {
        if (!holds(b, address))
            rest.push_back(address);
    }
    return rest;
}

void addDevices(Devices& devices, const Devices& added)
{
    for (const std::uint8_t address : added) {
        if (!holds(devices, address))
            devices.push_back(address);
    }
}

void removeDevices(Devices& devices, const Devices& removed)
{
    std::erase_if(devices, [&](std::uint8_t address) { return holds(removed, address); });
}

std::vector<ConfiguredConnection>::iterator findLine(std::vector<ConfiguredConnection>& connections,
                                                     const PeerDescriptor& peer)
{
    return std::find_if(connections.begin(), connections.end(),
                        [&](const ConfiguredConnection& each) { return sameLine(each.peer, peer); });
}

// The entry of synced that the connection of this program is: the same
// origin, or for an entry without one, the same line.
std::size_t syncedEntryOf(const OwnConfiguration& synced, const std::vector<bool>& taken, const OwnConnection& own)
{
    for (std::size_t i = 0; i < synced.connections.size(); ++i) {
        if (!taken[i] && own.origin != 0 && synced.connections[i].origin == own.origin)
            return i;
    }
    for (std::size_t i = 0; i < synced.connections.size(); ++i) {
        const OwnConnection& entry = synced.connections[i];
        if (!taken[i] && entry.origin == 0 && sameLine(entry.settings.peer, own.settings.peer))
            return i;
    }
    return synced.connections.size();
}

std::string lineText(const PeerDescriptor& peer)
{
    return peer.type + " " + peer.address + (peer.type == "TCP" ? ":" + std::to_string(peer.port) : "");
}

// One setting of a connection both programs may have changed: this
// program's value goes in when it changed it here.
template <typename Value>
void applySetting(Value& filed, const Value& before, const Value& after, const char* name, const std::string& line,
                  std::vector<std::string>& replaced)
{
    if (after == before || filed == after)
        return;
    if (filed != before) {
        replaced.push_back(line + ": " + name + " " + [&] {
            if constexpr (std::is_same_v<Value, std::string>)
                return filed;
            else
                return std::to_string(filed);
        }() + " saved by another program replaced by this program's");
    }
    filed = after;
}

void applySettings(PeerDescriptor& filed, const PeerDescriptor& before, const PeerDescriptor& after,
                   std::vector<std::string>& replaced)
{
    const std::string line = lineText(before);
    applySetting(filed.address, before.address, after.address, "address", line, replaced);
    applySetting(filed.port, before.port, after.port, "port", line, replaced);
    applySetting(filed.speed, before.speed, after.speed, "speed", line, replaced);
}

// A connection the edit moved onto a line the file holds already is one
// connection with the devices of both.
void joinOtherOnLine(std::vector<ConfiguredConnection>& connections, std::size_t index)
{
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (i != index && sameLine(connections[i].peer, connections[index].peer)) {
            addDevices(connections[i].devices, connections[index].devices);
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
            return;
        }
    }
}

void applyChange(std::vector<ConfiguredConnection>& connections, const ConnectionEdit& edit,
                 std::vector<std::string>& replaced)
{
    const PeerDescriptor& after = *edit.after;
    const auto filed = findLine(connections, edit.before ? *edit.before : after);
    if (filed == connections.end()) {
        // The file has no such line (any more): a connection added or
        // moved here is written whole; otherwise only the devices added
        // here, on the line where they were added.
        const bool whole = !edit.before || !(*edit.before == after);
        if (whole || !edit.added.empty())
            connections.push_back({after, whole ? edit.devices : edit.added});
        return;
    }
    if (edit.before) {
        applySettings(filed->peer, *edit.before, after, replaced);
        addDevices(filed->devices, edit.added);
        removeDevices(filed->devices, edit.removed);
    } else {
        // Both programs added the line: its settings are this program's.
        applySettings(filed->peer, filed->peer, after, replaced);
        addDevices(filed->devices, edit.devices);
    }
    if (edit.before && !sameLine(*edit.before, after))
        joinOtherOnLine(connections, static_cast<std::size_t>(filed - connections.begin()));
}

} // namespace

bool sameLine(const PeerDescriptor& a, const PeerDescriptor& b)
{
    if (a.type != b.type)
        return false;
    if (a.type == "RTU")
        return a.address == b.address;
    if (a.type == "TCP")
        return a.address == b.address && a.port == b.port;
    return true;
}

ConfigurationEdits editsBetween(const OwnConfiguration& synced, const OwnConfiguration& now)
{
    ConfigurationEdits edits;
    std::vector<bool> taken(synced.connections.size(), false);
    std::vector<ConnectionEdit> changes;
    for (const OwnConnection& own : now.connections) {
        const ConfiguredConnection& settings = own.settings;
        const std::size_t index = syncedEntryOf(synced, taken, own);
        if (index == synced.connections.size()) {
            changes.push_back({std::nullopt, settings.peer, settings.devices, {}, settings.devices});
            continue;
        }
        taken[index] = true;
        const ConfiguredConnection& before = synced.connections[index].settings;
        ConnectionEdit edit{before.peer, settings.peer, without(settings.devices, before.devices),
                            without(before.devices, settings.devices), settings.devices};
        // The emulator's address names the process that runs it: no setting.
        const bool changed = !(before.peer == settings.peer) && settings.peer.type != "WIN";
        if (changed || !edit.added.empty() || !edit.removed.empty())
            changes.push_back(std::move(edit));
    }
    // Removals go first: a connection removed and made again on its line
    // (closed and opened anew) is there afterwards.
    for (std::size_t i = 0; i < synced.connections.size(); ++i) {
        if (!taken[i]) {
            const ConfiguredConnection& gone = synced.connections[i].settings;
            edits.connections.push_back({gone.peer, std::nullopt, {}, gone.devices, {}});
        }
    }
    edits.connections.insert(edits.connections.end(), changes.begin(), changes.end());
    if (now.style != synced.style)
        edits.style = now.style;
    return edits;
}

ConfigurationList applyEdits(ConfigurationList file, const ConfigurationEdits& edits,
                             std::vector<std::string>& replaced)
{
    for (const ConnectionEdit& edit : edits.connections) {
        if (edit.after)
            applyChange(file.connections, edit, replaced);
        else
            std::erase_if(file.connections,
                          [&](const ConfiguredConnection& each) { return sameLine(each.peer, *edit.before); });
    }
    if (edits.style)
        file.style = edits.style;
    return file;
}

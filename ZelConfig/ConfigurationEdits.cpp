#include "ZelConfig/ConfigurationEdits.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

using Devices = std::vector<std::uint8_t>;

bool holds(const Devices& devices, std::uint8_t address)
{
    return std::find(devices.begin(), devices.end(), address) != devices.end();
}

std::vector<ConfiguredConnection>::iterator findId(std::vector<ConfiguredConnection>& connections,
                                                   const std::string& id)
{
    return std::find_if(connections.begin(), connections.end(),
                        [&](const ConfiguredConnection& each) { return each.id == id; });
}

std::string hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Unique across programs and runs: the time, a random number drawn once per
// process, and a count.
std::string newIdentity(std::int64_t at)
{
    static const std::uint64_t process = std::random_device()();
    static std::uint64_t count = 0;
    return hex(static_cast<std::uint64_t>(at)) + "-" + hex(process) + "-" + hex(++count);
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

// The connection as a removal at removedAt leaves it: only the devices
// added or removed after it; its peer is the latest set, before or after.
// False when neither its peer was set nor a device added after: it stays
// removed.
bool keepEditsAfter(ConfiguredConnection& connection, std::int64_t removedAt)
{
    std::erase_if(connection.devices, [&](std::uint8_t address) {
        const auto added = connection.deviceSetAt.find(address);
        return added == connection.deviceSetAt.end() || added->second <= removedAt;
    });
    std::erase_if(connection.deviceSetAt, [&](const auto& each) { return each.second <= removedAt; });
    std::erase_if(connection.removedDevices, [&](const auto& each) { return each.second <= removedAt; });
    if (connection.backAt <= removedAt)
        connection.backAt = 0;
    return connection.peerSetAt > removedAt || connection.backAt != 0;
}

void notePeer(ConfiguredConnection& entry, const PeerDescriptor& peer, std::int64_t at)
{
    entry.peer = peer;
    entry.peerSetAt = at;
}

// The edits of one connection of this program into its entry of known.
void noteConnection(const ConfiguredConnection& before, const ConfiguredConnection& now, std::int64_t at,
                    ConfiguredConnection& entry)
{
    // The emulator's address names the process that runs it: no setting.
    if (!(before.peer == now.peer) && now.peer.type != "WIN")
        notePeer(entry, now.peer, at);
    ConfiguredConnection edits;
    for (const std::uint8_t address : now.devices) {
        if (!holds(before.devices, address)) {
            edits.devices.push_back(address);
            edits.deviceSetAt[address] = at;
            // A connection another program removed before is back, also
            // once this device goes again.
            entry.backAt = at;
        }
    }
    for (const std::uint8_t address : before.devices) {
        if (!holds(now.devices, address))
            edits.removedDevices[address] = at;
    }
    takeDeviceEdits(entry, edits);
}

// The later of two peers given to one connection.
template <typename Into, typename From>
void takePeer(Into& into, const From& from)
{
    if (from.peerSetAt > into.peerSetAt || (into.peer.type.empty() && !from.peer.type.empty())) {
        into.peer = from.peer;
        into.peerSetAt = from.peerSetAt;
    }
}

bool sameConnection(const ConfiguredConnection& a, const ConfiguredConnection& b)
{
    return a.peer == b.peer && a.devices == b.devices;
}

void logReplaced(const PeerDescriptor& filed, const PeerDescriptor& own, std::vector<std::string>& replaced)
{
    const std::string line = lineText(filed) + ": ";
    const std::string tail = " saved by another program replaced by this program's";
    if (filed.address != own.address)
        replaced.push_back(line + "address " + filed.address + tail);
    if (filed.port != own.port)
        replaced.push_back(line + "port " + std::to_string(filed.port) + tail);
    if (filed.speed != own.speed)
        replaced.push_back(line + "speed " + std::to_string(filed.speed) + tail);
}

// One connection per line: an entry on the line of an earlier one joins it.
void joinLines(std::vector<ConfiguredConnection>& connections)
{
    for (std::size_t i = 0; i < connections.size(); ++i) {
        for (std::size_t j = i + 1; j < connections.size();) {
            if (!sameLine(connections[i].peer, connections[j].peer)) {
                ++j;
                continue;
            }
            if (connections[j].peerSetAt > connections[i].peerSetAt)
                notePeer(connections[i], connections[j].peer, connections[j].peerSetAt);
            takeDeviceEdits(connections[i], connections[j]);
            connections[i].backAt = std::max(connections[i].backAt, connections[j].backAt);
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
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

std::string lineIdentity(const PeerDescriptor& peer)
{
    // FNV-1a over the line's text.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : lineText(peer)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return "line-" + hex(hash);
}

bool noteEdits(const OwnConfiguration& synced, OwnConfiguration& now, std::int64_t at, ConfigurationList& known)
{
    bool changed = false;
    std::vector<bool> taken(synced.connections.size(), false);
    std::vector<std::size_t> entryOf(now.connections.size(), synced.connections.size());
    for (std::size_t i = 0; i < now.connections.size(); ++i) {
        entryOf[i] = syncedEntryOf(synced, taken, now.connections[i]);
        if (entryOf[i] < synced.connections.size())
            taken[entryOf[i]] = true;
    }
    // Removals first: a connection removed and made again on its line
    // (closed and opened anew) is there afterwards.
    for (std::size_t i = 0; i < synced.connections.size(); ++i) {
        if (taken[i])
            continue;
        const ConfiguredConnection& gone = synced.connections[i].settings;
        const std::string id = gone.id.empty() ? lineIdentity(gone.peer) : gone.id;
        RemovedConnection& removed = known.removedConnections[id];
        removed.at = at;
        if (const auto entry = findId(known.connections, id); entry != known.connections.end())
            takePeer(removed, *entry);
        std::erase_if(known.connections, [&](const ConfiguredConnection& each) { return each.id == id; });
        changed = true;
    }
    for (std::size_t i = 0; i < now.connections.size(); ++i) {
        ConfiguredConnection& settings = now.connections[i].settings;
        if (entryOf[i] == synced.connections.size()) {
            auto onLine = std::find_if(known.connections.begin(), known.connections.end(),
                                       [&](const ConfiguredConnection& each) { return sameLine(each.peer, settings.peer); });
            if (onLine == known.connections.end()) {
                known.connections.push_back({settings.peer, {}, newIdentity(at), at});
                onLine = known.connections.end() - 1;
            }
            settings.id = onLine->id;
            noteConnection({onLine->peer, {}}, settings, at, *onLine);
            changed = true;
            continue;
        }
        const ConfiguredConnection& before = synced.connections[entryOf[i]].settings;
        // A connection the program started with but did not read (the
        // built-in ones) is known by its line.
        settings.id = before.id.empty() ? lineIdentity(before.peer) : before.id;
        if (sameConnection(before, settings) || (before.peer.type == "WIN" && before.devices == settings.devices))
            continue;
        auto entry = findId(known.connections, settings.id);
        if (entry == known.connections.end()) {
            // Removed by another program: what changed here since is all
            // the entry holds, on the line it was given last.
            known.connections.push_back({settings.peer, {}, settings.id});
            entry = known.connections.end() - 1;
            if (const auto removed = known.removedConnections.find(settings.id); removed != known.removedConnections.end())
                takePeer(*entry, removed->second);
        }
        noteConnection(before, settings, at, *entry);
        changed = true;
    }
    if (now.style != synced.style) {
        known.style = now.style;
        known.styleSetAt = at;
        changed = true;
    }
    return changed;
}

ConfigurationList mergeLists(ConfigurationList file, const ConfigurationList& known,
                             std::vector<std::string>& replaced)
{
    for (const auto& [id, removal] : known.removedConnections) {
        RemovedConnection& removed = file.removedConnections[id];
        removed.at = std::max(removed.at, removal.at);
        takePeer(removed, removal);
    }
    for (const ConfiguredConnection& own : known.connections) {
        const auto filed = findId(file.connections, own.id);
        const auto removed = file.removedConnections.find(own.id);
        // A removal keeps the latest peer given, for a later edit that
        // brings the connection back.
        if (removed != file.removedConnections.end())
            takePeer(removed->second, own);
        if (filed == file.connections.end()) {
            // Not in the file: removed there (only what was edited since
            // brings it back), or lost from it (it comes back whole).
            ConfiguredConnection back = own;
            if (removed != file.removedConnections.end()) {
                takePeer(back, removed->second);
                if (!keepEditsAfter(back, removed->second.at))
                    continue;
            }
            file.connections.push_back(std::move(back));
            continue;
        }
        // Of a connection removed and brought back, only the edits since.
        ConfiguredConnection edits = own;
        if (removed != file.removedConnections.end())
            keepEditsAfter(edits, removed->second.at);
        if (edits.peerSetAt > filed->peerSetAt) {
            if (filed->peerSetAt != 0 && !(filed->peer == edits.peer))
                logReplaced(filed->peer, edits.peer, replaced);
            notePeer(*filed, edits.peer, edits.peerSetAt);
        }
        takeDeviceEdits(*filed, edits);
        filed->backAt = std::max(filed->backAt, edits.backAt);
    }
    // A removal the file did not hold yet takes what was edited before it.
    std::erase_if(file.connections, [&](ConfiguredConnection& each) {
        const auto removed = file.removedConnections.find(each.id);
        if (removed == file.removedConnections.end())
            return false;
        takePeer(each, removed->second);
        takePeer(removed->second, each);
        return !keepEditsAfter(each, removed->second.at);
    });
    joinLines(file.connections);
    if (known.styleSetAt > file.styleSetAt || !file.style) {
        file.style = known.style;
        file.styleSetAt = known.styleSetAt;
    }
    return file;
}

void forgetRemovalsBefore(ConfigurationList& list, std::int64_t before)
{
    std::erase_if(list.removedConnections, [&](const auto& each) { return each.second.at < before; });
    for (ConfiguredConnection& connection : list.connections)
        std::erase_if(connection.removedDevices, [&](const auto& each) { return each.second < before; });
}

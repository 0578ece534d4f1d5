#pragma once
// The configuration file's content as the programs take it: the connections,
// each a peer with the Modbus addresses of its devices, and the page style
// sheet; with, for each setting a program changed, when it changed it, so
// that every program's edits meet in the file in the order they were made.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZelHost/PeerDescriptor.h"

struct ConfiguredConnection {
    ConfiguredConnection() = default;
    ConfiguredConnection(PeerDescriptor peer_, std::vector<std::uint8_t> devices_, std::string id_ = {},
                         std::int64_t peerSetAt_ = 0)
        : peer(std::move(peer_)), devices(std::move(devices_)), id(std::move(id_)), peerSetAt(peerSetAt_)
    {
    }

    PeerDescriptor peer;
    std::vector<std::uint8_t> devices; // in list order, each once
    // The connection's identity for as long as it is in the file, wherever
    // it moves; a file entry without one is known by the line it was read on.
    std::string id;
    // When a program last set the peer, a device in the list or a device
    // removed from it (milliseconds since 1970); none: before anybody's edit.
    std::int64_t peerSetAt = 0;
    std::map<std::uint8_t, std::int64_t> deviceSetAt;
    std::map<std::uint8_t, std::int64_t> removedDevices;
    // When a program last added a device to it: a removal of the
    // connection before that does not hold, also once the device goes again.
    std::int64_t backAt = 0;

    friend bool operator==(const ConfiguredConnection&, const ConfiguredConnection&) = default;
};

// A connection a program removed: when, and the peer it was given last, on
// which a later edit of another program's brings it back.
struct RemovedConnection {
    std::int64_t at = 0;
    PeerDescriptor peer;
    std::int64_t peerSetAt = 0;

    friend bool operator==(const RemovedConnection&, const RemovedConnection&) = default;
};

struct ConfigurationList {
    ConfigurationList() = default;
    ConfigurationList(std::vector<ConfiguredConnection> connections_, std::optional<std::string> style_ = {})
        : connections(std::move(connections_)), style(std::move(style_))
    {
    }

    // One per peer, as the programs open one connection per peer.
    std::vector<ConfiguredConnection> connections;
    std::optional<std::string> style;
    std::int64_t styleSetAt = 0;
    // The identities of connections a program removed, with when.
    std::map<std::string, RemovedConnection> removedConnections;

    friend bool operator==(const ConfigurationList&, const ConfigurationList&) = default;
};

// Adds the connection; a connection to the same peer that the list holds
// already takes its devices instead.
void addConnection(ConfigurationList& list, const ConfiguredConnection& connection);

// The device facts of from taken into into where they are later (or into
// has none for that device): the later of an addition and a removal holds.
void takeDeviceEdits(ConfiguredConnection& into, const ConfiguredConnection& from);

#pragma once
// The configuration file's content as the programs take it: the connections,
// each a peer with the Modbus addresses of its devices, and the page style
// sheet.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZelHost/PeerDescriptor.h"

struct ConfiguredConnection {
    PeerDescriptor peer;
    std::vector<std::uint8_t> devices; // in list order, each once

    friend bool operator==(const ConfiguredConnection&, const ConfiguredConnection&) = default;
};

struct ConfigurationList {
    // One per peer, as the programs open one connection per peer.
    std::vector<ConfiguredConnection> connections;
    std::optional<std::string> style;

    friend bool operator==(const ConfigurationList&, const ConfigurationList&) = default;
};

// Adds the connection; a connection to the same peer that the list holds
// already takes its devices instead.
void addConnection(ConfigurationList& list, const ConfiguredConnection& connection);

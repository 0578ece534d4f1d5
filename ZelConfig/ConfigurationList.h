#pragma once
// The configuration file's content as the programs take it: the connections,
// each a peer with the Modbus addresses of its devices, and the page style
// sheet; and how one program's changes go into a file that the other program
// may have saved meanwhile.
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

// Whether the two lists hold the same connections, each with the same
// devices, and the same style. The order of the connections does not count:
// a program opens the emulator's connection after the file's, wherever the
// file lists it.
bool sameSettings(const ConfigurationList& a, const ConfigurationList& b);

// What the file holds once a program wrote its changes into it. base is the
// program's list as it last read or wrote the file, mine its list now, and
// theirs the file as it is now (saved by the other program since, perhaps).
// A connection the program added or changed is written as it has it, one it
// removed is left out, and every other connection is written as the file
// holds it, so that the other program's changes stay; the connections that
// only the file holds follow. The style is the program's when it changed it,
// the file's otherwise.
ConfigurationList mergeConfiguration(const ConfigurationList& base, const ConfigurationList& mine,
                                     const ConfigurationList& theirs);

#pragma once
// What one program changed in the configuration since it last read or wrote
// the file, and how those changes go into the file as it is now, which the
// other program may have saved meanwhile. A connection is known by its line
// (its serial port, or its host and port), not by all its settings, and its
// devices are added and removed one by one, so that a device the other
// program added to the same connection stays.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZelConfig/ConfigurationList.h"

// A connection as this program has it. origin is the id of the program's
// connection it is, or of the one it took over from when the user changed
// its port or speed; 0 for an entry no connection stands for (the file's
// emulator entry, found again by its line).
struct OwnConnection {
    std::int32_t origin = 0;
    ConfiguredConnection settings;
};

struct OwnConfiguration {
    std::vector<OwnConnection> connections;
    std::optional<std::string> style;
};

struct ConnectionEdit {
    std::optional<PeerDescriptor> before; // as last read or written; none: added here
    std::optional<PeerDescriptor> after;  // none: removed here
    std::vector<std::uint8_t> added;
    std::vector<std::uint8_t> removed;
    std::vector<std::uint8_t> devices; // all of them, as this program has them now
};

struct ConfigurationEdits {
    std::vector<ConnectionEdit> connections;
    std::optional<std::string> style; // set when the style was changed here

    bool empty() const { return connections.empty() && !style; }
};

// The same line: type and serial port, or type, host and port (the
// emulator has one).
bool sameLine(const PeerDescriptor& a, const PeerDescriptor& b);

// What changed from synced (the program's connections as it last read or
// wrote the file) to now.
ConfigurationEdits editsBetween(const OwnConfiguration& synced, const OwnConfiguration& now);

// The file's list with the edits applied: a removed connection goes, a
// changed one takes the new settings and the devices added and removed
// here, an added one is appended (or joins the file's connection on the
// same line). Everything else stays as the file holds it. For each setting
// that both programs changed, replaced receives a line naming the file's
// value that this program's replaced.
ConfigurationList applyEdits(ConfigurationList file, const ConfigurationEdits& edits,
                             std::vector<std::string>& replaced);

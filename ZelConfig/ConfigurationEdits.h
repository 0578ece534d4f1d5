#pragma once
// What one program changed in the configuration, and how it meets what the
// file holds. Every edit is stamped with when the program took it: a
// connection's peer, each device added to or removed from it, a connection
// removed (by its identity) and the style. Two lists meet edit by edit, the
// later one holding, so that an edit lost from the file for a while (the
// file emptied, deleted, cut short or written from an older copy) comes back
// at the next save of the program that made it, unless a later edit undid it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZelConfig/ConfigurationList.h"

// A connection as this program has it. origin is the id of the program's
// connection it is, or of the one it took over from when the user changed
// its port or speed; 0 for an entry no connection stands for (the file's
// emulator entry, found again by its line). settings.id is the file's
// identity of it, given by noteEdits.
struct OwnConnection {
    std::int32_t origin = 0;
    ConfiguredConnection settings;
};

struct OwnConfiguration {
    std::vector<OwnConnection> connections;
    std::optional<std::string> style;
};

// The same line: type and serial port, or type, host and port (the
// emulator has one).
bool sameLine(const PeerDescriptor& a, const PeerDescriptor& b);

// The identity of a file entry that has none: made from its line, so that
// every program reading that entry names it alike.
std::string lineIdentity(const PeerDescriptor& peer);

// Notes into known (the file as this program last read or wrote it, with
// its own edits) what changed from synced (its connections then) to now,
// each edit stamped with at. A connection of now is the entry of synced with
// the same origin, or for an entry without one, the same line; it takes that
// entry's identity. A new one takes the identity of the entry known holds on
// its line, or a new one. False when nothing changed.
bool noteEdits(const OwnConfiguration& synced, OwnConfiguration& now, std::int64_t at, ConfigurationList& known);

// The file's list and known as one: every connection, peer, device and
// style as the later edit of the two left it; a connection or device one of
// them lacks and no removal names is taken from the other. Connections that
// end up on one line are one. For each peer of the file's that known's
// later edit replaced, replaced receives a line naming the value replaced.
ConfigurationList mergeLists(ConfigurationList file, const ConfigurationList& known,
                             std::vector<std::string>& replaced);

// Drops the removals noted before the given time: an entry older than that
// is in no program's list any more.
void forgetRemovalsBefore(ConfigurationList& list, std::int64_t before);

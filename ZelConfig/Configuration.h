#pragma once
// The configuration file: the connections with the Modbus addresses of their
// devices, and the page style sheet. TOML, shared by both programs.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "qv4/core/StringRef.h"

// The style sheet that every page links to; the key "UI.style".
extern std::string g_uiStyle;

// How long a reading at start waits for another program (a backup or sync
// tool, a virus scanner) to let go of the file, on the library's clock.
constexpr int kStartReadWaitMs = 20000;

// At most this many connections of the file are opened; the rest stay in
// the file as they are, and the log and the window say so.
constexpr std::size_t kMaxOpenedConnections = 999;

// Reads the file and creates its connections, each with its devices and a
// "LOAD"; the emulator connection is added after a successful reading. A
// missing file (the first run) and a file that is not TOML give false. What
// the reading could not take (a value of the wrong type or out of range) is
// logged with the file, the table, the key and the value, and the rest is
// read; keys it does not use are passed over with a log line. A file not
// taken whole is kept as a copy beside it (see keepConfigurationCopy). A
// reading that cancel stops between two connections leaves the rest in the
// file for the next run.
bool loadConfiguration(qv4::StringRef path, const std::atomic<bool>* cancel = nullptr);

// The demonstration connections a first run starts with.
struct BuiltInConnections {
    std::string rtuPort = "COM9";
    std::int32_t rtuSpeed = 19200;
    std::string tcpHost = "192.168.1.240";
    std::int32_t tcpPort = 502;
    std::uint8_t deviceAddress = 17;
};

// Creates the emulator connection with three polls of its device, then the
// serial and the TCP connection, each with one device.
void applyDefaultConfiguration(const BuiltInConnections& builtIn = BuiltInConnections());

enum class ConfigurationStart {
    Read,
    FirstRun,   // no file yet: the built-in connections, saved like any other
    Unreadable, // the file is there but could not be read: the built-in
                // connections, never saved into it
};

// loadConfiguration, and the built-in connections when it failed.
// beyondLimit, when given, receives the number of connections the file
// holds when kMaxOpenedConnections left some of them closed, else 0.
// betweenConnections, when given, runs between two connections opened, with
// what the program has of the file so far: a save made there (see
// saveConfiguration) writes the edits made meanwhile and leaves the
// connections not yet opened in the file as they are.
ConfigurationStart startConfiguration(qv4::StringRef path, const std::atomic<bool>* cancel = nullptr,
                                      const BuiltInConnections& builtIn = BuiltInConnections(),
                                      std::size_t* beyondLimit = nullptr,
                                      const std::function<void()>& betweenConnections = {});

// The user changed a connection's port or speed, and the connection
// replacement took over from replaced: to the file it is the same
// connection, moved.
void noteConnectionTakenOver(std::int32_t replacedId, std::int32_t replacementId);

// Writes this program's edits (devices added and removed, connections
// added, removed, moved or with a new speed, the style), each stamped with
// when this save first saw it, into the file as it is now: other programs
// may have saved it meanwhile, and what they changed stays; of two edits of
// one thing the later holds. An edit of this program's that the file lost
// meanwhile (emptied, deleted, cut short, written from an older copy) is
// written again. Writes nothing when the file holds all the program knows
// of it already. See
// saveConfigurationFile. False, logged, with the file as it was, when the
// save did not land; systemError, when given, then receives the system
// error code (see configurationFileInUse).
bool saveConfiguration(qv4::StringRef path, std::uint32_t* systemError = nullptr);

// The save found the file or its lock held by another program: it can be
// tried again later.
bool configurationFileInUse(std::uint32_t systemError);

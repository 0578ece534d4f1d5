#pragma once
// The configuration file: the connections with the Modbus addresses of their
// devices, and the page style sheet. TOML, shared by both programs.
#include <cstdint>
#include <string>

#include "qv4/core/StringRef.h"

// The style sheet that every page links to; the key "UI.style".
extern std::string g_uiStyle;

// Reads the file and creates its connections, each with its devices and a
// "LOAD"; the emulator connection is added after a successful reading. A
// missing file (the first run) and a file that is not TOML give false. What
// the reading could not take (a value of the wrong type or out of range) is
// logged with the file, the table, the key and the value, and the rest is
// read; a file not taken whole is copied to path + ".bad" before it can be
// saved over, and when that copy cannot be made (it failed, or an older one
// is there) the file is not saved over.
bool loadConfiguration(qv4::StringRef path);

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

// Writes this program's changes since it last read or wrote the file: does
// nothing when its connections and style are as they were then; otherwise
// reads the file as it is now (the other program may have saved it) and
// writes it with the connections this program added or changed, without the
// ones it removed, and every other connection as the file holds it. The file
// is replaced in one step, and another program that holds it for a moment
// is waited for. False, logged, with the old file as it was, when the write
// failed or the file is one that must not be saved over; systemError, when
// given, then receives the system error code, or 0 for a kept file.
bool saveConfiguration(qv4::StringRef path, std::uint32_t* systemError = nullptr);

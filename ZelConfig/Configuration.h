#pragma once
// The configuration file: the connections with the Modbus addresses of their
// devices, and the page style sheet. TOML, shared by both programs.
#include <cstdint>
#include <string>

#include "qv4/core/StringRef.h"

// The style sheet that every page links to; the key "UI.style".
extern std::string g_uiStyle;

// Reads the file and creates its connections, each with its devices and a
// "LOAD"; the emulator connection is added after a successful reading. False
// when anything failed; connections made before the failure stay. A file
// that exists but cannot be read is copied to path + ".bad"; when that copy
// cannot be made (it failed, or an older one is there) the file is not saved
// over in this run.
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

// Writes every live connection (in registry order) and the style sheet,
// replacing the file in one step; a file that another program holds for a
// moment is waited for. False, logged, with the old file as it was, when the
// write failed or the file is one kept by a failed reading; systemError, when
// given, then receives the system error code of the write, or 0 for a kept
// file.
bool saveConfiguration(qv4::StringRef path, std::uint32_t* systemError = nullptr);

#pragma once
// The orderly end of the program: the connections' work ended as the window
// closes, and the connections stopped after the message loop returned.
#include <windows.h>

#include <cstdint>
#include <string>

// As the window closes: every connection ends the device work under way (a
// request that went out is answered or times out, and a device that took a
// new address is followed there; a restart is no longer listened for) and
// then runs nothing more, keeping its peer and its devices for the
// configuration saved then. Waits for them at most limitMs (real time).
void holdAllConnections(std::uint32_t limitMs);

// Asks every connection to stop, then stops and joins them one by one, so
// that no thread waits for another's join before being told to end.
void stopAllConnections();

// The dated exit line of the application log, followed by an empty line.
void logApplicationExit(int exitCode);

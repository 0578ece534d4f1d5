#pragma once
// The orderly end of the program: the configuration saved as the window
// closes, and the connections stopped after the message loop returned.
#include <windows.h>

#include <cstdint>
#include <string>

// Saves the configuration as the window closes. A save that fails is shown
// to the user in a message box owned by the window (its caption the window's
// own), naming the file and the system's reason, and waits for OK: the
// program ends right after, and the changes of this run are lost.
void saveConfigurationAtClose(HWND owner, const std::wstring& path);

// The message box of saveConfigurationAtClose goes through this one
// function, MessageBoxW unless a test installs another (nobody presses OK
// in a test). Returns the function installed before; null restores
// MessageBoxW.
using MessageBoxFunction = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function);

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

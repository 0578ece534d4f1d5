#pragma once
// The orderly end of the program: the configuration saved as the window
// closes, and the connections stopped after the message loop returned.
#include <windows.h>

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

// Asks every connection to stop, then stops and joins them one by one, so
// that no thread waits for another's join before being told to end.
void stopAllConnections();

// The dated exit line of the application log, followed by an empty line.
void logApplicationExit(int exitCode);

#pragma once
// What the user is told about the configuration file: a save at close that
// did not land, a file that could not be read at start, and one that holds
// more connections than the program opens.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The save at close did not land: the box, owned by the window, names the
// file and the reason. A file another program holds offers to try again
// (true when the user asks for it); otherwise it waits for OK, and the
// changes of this run are lost.
bool askAfterFailedCloseSave(HWND owner, const std::wstring& caption, const std::wstring& path,
                             std::uint32_t systemError);

// The file is there but could not be read: the program runs on the built-in
// connections, which do not go into that file.
void tellConfigurationUnreadable(HWND owner, const std::wstring& caption, const std::wstring& path);

// The file holds fileConnections connections, more than the opened ones:
// the rest stay in the file as they are.
void tellConnectionsBeyondLimit(HWND owner, const std::wstring& caption, const std::wstring& path,
                                std::size_t fileConnections, std::size_t opened);

// Every box above goes through this one function, MessageBoxW unless a test
// installs another (nobody presses a button in a test). Returns the function
// installed before; null restores MessageBoxW.
using MessageBoxFunction = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function);

#pragma once
// The folders the program works in, set at start-up before any thread exists
// and only read afterwards.
#include <string>

// The program's own folder with its trailing backslash; the pages are in its
// "UI" folder.
extern std::wstring g_exeDir;
// "\Tolvek\Zel" under the user's local application-data folder.
extern std::wstring g_dataRoot;
// The logs folder, where crash dumps go.
extern std::wstring g_dumpDir;

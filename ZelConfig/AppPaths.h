#pragma once
// Process-wide paths of the program. They are set once during start-up,
// before the window or any connection thread exists, and only read afterwards.
#include <string>

#include "qv4/core/StringRef.h"

// The program's folder with its trailing backslash; the pages are in its
// "UI" folder.
extern std::wstring g_exeDir;
// The user's local application-data folder followed by "\Tolvek\Zel".
extern std::wstring g_dataRoot;
// The application's "logs" folder, where crash dumps go.
extern std::wstring g_dumpDir;

// The path up to and including its last backslash; empty when it has none.
std::wstring folderOfPath(qv4::StringRef path);

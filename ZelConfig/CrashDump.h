#pragma once
// The unhandled-exception filter: a full memory dump of the process into the
// logs folder (g_dumpDir), one file per day.
#include <windows.h>

#include <string>

// "\YYYYMMDD.dump" for the given local date.
std::wstring crashDumpName(const SYSTEMTIME& localTime);

// Writes the full dump of the day (replacing an earlier one of the same day)
// and ends the process without the system's error report.
LONG WINAPI writeCrashDump(EXCEPTION_POINTERS* exception);

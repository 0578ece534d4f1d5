#pragma once
// Process-wide folders of the device host, set once at start-up before any
// connection exists. Kept as wide text: the user's folder may hold
// characters that the ANSI code page cannot write.
#include <string>

#include "qv4/core/StringRef.h"

// The folder of the traffic logs; without one no traffic log is written.
void setConnectionLogFolder(qv4::StringRef folder);
std::wstring connectionLogFolder();
// The folder of the per-device event-log cache files.
void setDeviceCacheFolder(qv4::StringRef folder);
std::wstring deviceCacheFolder();

#pragma once
// Process-wide folders of the device host, set once at start-up before any
// connection exists. Narrow text in the ANSI code page.
#include <string>

#include "qv4/core/StringRef.h"

// The folder of the traffic logs; without one no traffic log is written.
void setConnectionLogFolder(qv4::StringRef folder);
std::string connectionLogFolder();
// The folder of the per-device event-log cache files.
void setDeviceCacheFolder(qv4::StringRef folder);
std::string deviceCacheFolder();

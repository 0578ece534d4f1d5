#pragma once
// The file work of an event-log collector: the cache files it wants written
// and read. The collector hands it out while its connection's lock is held;
// the connection's thread does it without the lock, since another program
// may hold a file for a while, and hands back what came of it.
#include <deque>
#include <string>
#include <vector>

#include "ZelHost/DeviceLogRecord.h"
#include "ZelHost/LogCacheFile.h"

struct LogCacheWork
{
    struct Save
    {
        std::wstring path;
        std::wstring title;
        std::deque<DeviceLogRecord> records;
    };

    std::vector<Save> saves; // written first, in order
    std::wstring loadPath;   // empty: nothing to read
    // A file that another program holds is waited for a moment, as when the
    // collector is about to go; otherwise it is tried once, and again later.
    bool waitForHeldFiles = false;

    bool isEmpty() const { return saves.empty() && loadPath.empty(); }
};

struct LogCacheOutcome
{
    std::vector<bool> written; // one for each save
    LogCacheRead read = LogCacheRead::kAbsent; // how the read of loadPath ended
    std::deque<DeviceLogRecord> records; // read from it, in file order

    // Every save written, and the file read (or there was none).
    bool succeeded() const;
};

LogCacheOutcome doLogCacheWork(const LogCacheWork& work);

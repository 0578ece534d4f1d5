#pragma once
#include <string>

// How soon a device's event-log records reach its cache file. One simulated
// device (the simulator's Modbus TCP server, in this process) logs an event
// every 20 s for 10 minutes while a connection of the device host
// downloads and then polls its log, and the cache folder is watched. The
// process's clocks run `speedup` times as fast as the machine's, so the
// simulated 10 minutes take 10 / speedup minutes; every figure is in
// simulated time.
struct LogCacheResult
{
    bool ok = false;
    long records = 0;        // logged in the 10 minutes, each found in the cache file
    long sinceHeldMaxMs = 0; // longest wait from the collector's taking a record to the file holding it
    long sinceLoggedMaxMs = 0;    // the same from the device's logging it
    long sinceLoggedMedianMs = 0; // and its median
};

LogCacheResult runLogCache(int speedup, const std::string& cacheFolder, double limitSeconds);

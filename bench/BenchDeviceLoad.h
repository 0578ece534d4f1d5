#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchCountingTcp.h"
#include "BenchJobWorker.h"
#include "ZelHost/ZelConnection.h"

// A device-host connection over Modbus TCP to the simulator on 127.0.0.1
// whose transport counts the requests it sends; no idle poll, so that only
// the commands under measurement make traffic.
struct CountedLink
{
    std::shared_ptr<ZelConnection> connection;
    std::shared_ptr<BenchCountingTcp> transport;
    std::shared_ptr<BenchJobWorker> worker;
};

// Empty connection when it could not be made.
CountedLink openCountedLink(int port);

// Transactions of one part of a full load, and how many it needs.
struct LoadPart
{
    long used = 0;
    long needed = 0;
    double seconds = 0;
};

struct LoadResult
{
    bool ok = false;
    double seconds = 0;
    LoadPart blocks; // the header and every configuration block, the clock too
    LoadPart strings;
    LoadPart log;
};

// Reads every device at the given addresses completely, as the programs
// ask for it: the headers ("LOAD"), every configuration block ("?CONFIGS"),
// every string of the model ("?STR"), and the event log page by page
// ("?LOG") up to the first page that adds no record. ok is false when it
// did not finish within limitSeconds, a header is missing or a log record
// did not arrive. The strings the device refuses count as read.
LoadResult runFullLoad(const CountedLink& link, const std::vector<std::uint8_t>& addresses, double limitSeconds);

struct ScanResult
{
    bool ok = false;
    double seconds = 0;
    long transactions = 0;
    long found = 0;
    // Silent addresses times the probe's reply time-out, in ms.
    long floorMs = 0;
};

// One "SCAN" of the whole bus, until its "SCANDONE" event.
ScanResult runScan(const CountedLink& link, double limitSeconds);

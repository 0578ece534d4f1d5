// The device host under benchmark, client (d) and the idle/memory process.
//
//   bench_zelhost rate PORT COUNT SECONDS [LOG_FOLDER]
//     Reads 125 holding registers back to back through ZelConnection's
//     synchronous transaction path, one timed loop for each go of the
//     driver. With LOG_FOLDER the connection writes its traffic log there,
//     as the programs do.
//   bench_zelhost hold DEVICES [PORT | COMn | EMULATOR ...]
//     Opens one connection per target with DEVICES devices each (TCP to the
//     benchmark server's port, RTU on a COM port with the simulator on its
//     other end, or the emulator window with its one device), reads every
//     device once, then holds them idle until the driver says go.
//   bench_zelhost load PORT DEVICES CACHE_FOLDER
//     Reads simulated devices at addresses 1..DEVICES completely, after go,
//     with an empty device cache folder (a cached event log would end the
//     log's reading at its first page);
//     "done" gives the transactions, the seconds, then used and needed
//     transactions of the blocks, the strings and the log.
//   bench_zelhost scan PORT
//     Scans the bus once, after go; "done" gives the transactions, the
//     seconds, the devices found and the time-out floor in ms.
//   bench_zelhost logcache SPEEDUP CACHE_FOLDER
//     After go, a simulated device in this process logs an event every 20 s
//     for 10 minutes, with the clocks running SPEEDUP times as fast; "done"
//     gives 0, the seconds, the records, then in ms of simulated time the
//     longest wait of a record for the cache file after the collector took
//     it, the longest and the median after the device logged it, and the
//     collector's save delay.
//
// Both speak the line protocol of BenchLine.h.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchDeviceLoad.h"
#include "BenchLine.h"
#include "BenchLink.h"
#include "BenchLogCache.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelHostFolders.h"
#include "ZelHost/ZelLogCollector.h"

namespace {

constexpr int kWarmUp = 200;
constexpr double kWarmUpSeconds = 10;
// How long the driver waits beyond a job's own time limit.
constexpr int kJobSlackMs = 10000;
// Upper bounds of one load, one scan (a scan of a silent bus takes 90 s)
// and the log cache round.
constexpr double kLoadLimitSeconds = 120;
constexpr double kScanLimitSeconds = 300;
constexpr double kLogCacheLimitSeconds = 300;
// The simulator's serial end speaks at its default speed.
constexpr int kSimulatorBaud = 19200;
constexpr std::chrono::milliseconds kEmulatorLook{200};

struct RateResult
{
    long transactions = 0;
    double seconds = 0;
    bool failed = false;
};

void closeLinks(const std::vector<BenchLink>& links)
{
    for (const BenchLink& link : links)
        ZelConnection::remove(link.connection->id());
}

int runRate(long port, long count, double limit, const char* logFolder)
{
    if (logFolder != nullptr)
        setConnectionLogFolder(logFolder);
    BenchLink link = openBenchLink(static_cast<int>(port), 1);
    if (!link.connection) {
        printError("connection", 0);
        return 1;
    }
    auto warmed = std::make_shared<bool>(false);
    bool ran = link.worker->run(
        *link.connection, [warmed](ZelConnection& c) { *warmed = warmUp(c, 1, kWarmUp, kWarmUpSeconds); },
        static_cast<int>(kWarmUpSeconds * 1000) + kJobSlackMs);
    if (!ran || !*warmed) {
        printError("warm-up", 0);
        closeLinks({link});
        return 1;
    }
    printReady();
    bool ok = true;
    while (ok && waitForGo()) {
        auto result = std::make_shared<RateResult>();
        ran = link.worker->run(
            *link.connection,
            [result, count, limit](ZelConnection& c) {
                double start = benchSeconds();
                while (result->transactions < count && result->seconds < limit) {
                    if (!readBlock(c, 1)) {
                        result->failed = true;
                        return;
                    }
                    ++result->transactions;
                    result->seconds = benchSeconds() - start;
                }
            },
            static_cast<int>(limit * 1000) + kJobSlackMs);
        ok = ran && !result->failed;
        if (ok)
            printDone(result->transactions, result->seconds);
        else
            printError("transaction", result->transactions);
    }
    closeLinks({link});
    return ok ? 0 : 1;
}

// A held connection's kind: a TCP port of the benchmark server, a COM port
// with the simulator on its other end, or the emulator's window.
struct HoldTarget
{
    long port = 0;
    std::string com;
    bool emulator = false;
};

BenchLink openHeldLink(const HoldTarget& target, long devices)
{
    if (target.port != 0)
        return openBenchLink(static_cast<int>(target.port), static_cast<int>(devices));
    BenchLink link;
    if (target.emulator) {
        // The emulator may still be opening its window.
        const double start = benchSeconds();
        while (!(link.connection = makeEmulatorConnection()) && benchSeconds() - start < kWarmUpSeconds)
            std::this_thread::sleep_for(kEmulatorLook);
    } else {
        link.connection = makeRtuConnection(target.com, kSimulatorBaud);
    }
    if (!link.connection)
        return link;
    link.worker = std::make_shared<BenchJobWorker>();
    link.connection->addWorker(link.worker);
    for (long address = 1; address <= devices && !target.emulator; ++address) {
        link.connection->addEndpoint(
            std::make_shared<ZelEndpointBackend>(link.connection->id(), static_cast<std::uint8_t>(address)));
    }
    return link;
}

// Reads every device of the link once: the benchmark server's devices by a
// block of registers, simulated ones by their headers ("LOAD").
bool readOnce(const BenchLink& link, const HoldTarget& target, long devices)
{
    const int limitMs = static_cast<int>(devices * kWarmUpSeconds * 1000) + kJobSlackMs;
    auto warmed = std::make_shared<bool>(true);
    if (target.port == 0) {
        link.connection->postCommand("LOAD");
        bool ran = link.worker->run(*link.connection, [](ZelConnection&) {}, limitMs);
        for (std::int32_t id : link.connection->endpointIds())
            *warmed = *warmed && ZelEndpoint(id).header().isValid();
        return ran && *warmed;
    }
    bool ran = link.worker->run(
        *link.connection,
        [warmed, devices](ZelConnection& c) {
            for (long address = 1; address <= devices && *warmed; ++address)
                *warmed = warmUp(c, static_cast<std::uint8_t>(address), 1, kWarmUpSeconds);
        },
        limitMs);
    return ran && *warmed;
}

int runHold(long devices, const std::vector<HoldTarget>& targets)
{
    std::vector<BenchLink> links;
    for (const HoldTarget& target : targets) {
        BenchLink link = openHeldLink(target, devices);
        if (!link.connection) {
            printError("connection", target.port);
            closeLinks(links);
            return 1;
        }
        links.push_back(link);
        if (!readOnce(link, target, devices)) {
            printError("warm-up", link.connection->id());
            closeLinks(links);
            return 1;
        }
    }
    printReady();
    bool go = waitForGo();
    if (go)
        printDone(0, 0);
    closeLinks(links);
    return go ? 0 : 1;
}

int runLoad(long port, long devices, const char* cacheFolder)
{
    setDeviceCacheFolder(cacheFolder);
    CountedLink link = openCountedLink(static_cast<int>(port));
    if (!link.connection) {
        printError("connection", 0);
        return 1;
    }
    std::vector<std::uint8_t> addresses;
    for (long address = 1; address <= devices; ++address)
        addresses.push_back(static_cast<std::uint8_t>(address));
    printReady();
    LoadResult result;
    if (waitForGo())
        result = runFullLoad(link, addresses, kLoadLimitSeconds);
    std::fprintf(stderr, "blocks %ld/%ld %.3f s, strings %ld/%ld %.3f s, log %ld/%ld %.3f s\n", result.blocks.used,
                 result.blocks.needed, result.blocks.seconds, result.strings.used, result.strings.needed,
                 result.strings.seconds, result.log.used, result.log.needed, result.log.seconds);
    if (result.ok) {
        printDone(link.transport->sent(), result.seconds,
                  {result.blocks.used, result.blocks.needed, result.strings.used, result.strings.needed,
                   result.log.used, result.log.needed});
    } else {
        printError("load", link.transport->sent());
    }
    ZelConnection::remove(link.connection->id());
    return result.ok ? 0 : 1;
}

int runScan(long port)
{
    CountedLink link = openCountedLink(static_cast<int>(port));
    if (!link.connection) {
        printError("connection", 0);
        return 1;
    }
    printReady();
    ScanResult result;
    if (waitForGo())
        result = runScan(link, kScanLimitSeconds);
    if (result.ok)
        printDone(result.transactions, result.seconds, {result.found, result.floorMs});
    else
        printError("scan", result.transactions);
    ZelConnection::remove(link.connection->id());
    return result.ok ? 0 : 1;
}

int runLogCacheRound(long speedup, const char* cacheFolder)
{
    printReady();
    if (!waitForGo())
        return 1;
    const double start = benchSeconds();
    const LogCacheResult result = runLogCache(static_cast<int>(speedup), cacheFolder, kLogCacheLimitSeconds);
    if (!result.ok) {
        printError("logcache", result.records);
        return 1;
    }
    printDone(0, benchSeconds() - start,
              {result.records, result.sinceHeldMaxMs, result.sinceLoggedMaxMs, result.sinceLoggedMedianMs,
               ZelLogCollector::kSaveDelayMs});
    return 0;
}

int usage()
{
    printError("usage: bench_zelhost rate PORT COUNT SECONDS [LOG_FOLDER] | hold DEVICES [PORT|COMn|EMULATOR...] | "
               "load PORT DEVICES CACHE_FOLDER | scan PORT | logcache SPEEDUP CACHE_FOLDER",
               0);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && argc <= 6 && std::strcmp(argv[1], "rate") == 0) {
        long port = parseCount(argv[2]);
        long count = parseCount(argv[3]);
        double limit = parseSeconds(argv[4]);
        if (port == 0 || port > 65535 || count == 0 || limit == 0)
            return usage();
        return runRate(port, count, limit, argc == 6 ? argv[5] : nullptr);
    }
    if (argc >= 3 && std::strcmp(argv[1], "hold") == 0) {
        long devices = parseCount(argv[2]);
        if (devices == 0 || devices > 247)
            return usage();
        std::vector<HoldTarget> targets;
        for (int i = 3; i < argc; ++i) {
            HoldTarget target;
            if (std::strcmp(argv[i], "EMULATOR") == 0)
                target.emulator = true;
            else if (std::strncmp(argv[i], "COM", 3) == 0 && parseCount(argv[i] + 3) != 0)
                target.com = argv[i];
            else if ((target.port = parseCount(argv[i])) == 0 || target.port > 65535)
                return usage();
            targets.push_back(target);
        }
        return runHold(devices, targets);
    }
    if (argc == 5 && std::strcmp(argv[1], "load") == 0) {
        long port = parseCount(argv[2]);
        long devices = parseCount(argv[3]);
        if (port == 0 || port > 65535 || devices == 0 || devices > 247)
            return usage();
        return runLoad(port, devices, argv[4]);
    }
    if (argc == 3 && std::strcmp(argv[1], "scan") == 0) {
        long port = parseCount(argv[2]);
        if (port == 0 || port > 65535)
            return usage();
        return runScan(port);
    }
    if (argc == 4 && std::strcmp(argv[1], "logcache") == 0) {
        long speedup = parseCount(argv[2]);
        if (speedup == 0 || speedup > 100)
            return usage();
        return runLogCacheRound(speedup, argv[3]);
    }
    return usage();
}

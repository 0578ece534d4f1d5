// The device host under benchmark, client (d) and the idle/memory process.
//
//   bench_zelhost rate PORT COUNT SECONDS [LOG_FOLDER]
//     Reads 125 holding registers back to back through ZelConnection's
//     synchronous transaction path. With LOG_FOLDER the connection writes
//     its traffic log there, as the programs do.
//   bench_zelhost hold DEVICES [PORT...]
//     Opens one connection per port with DEVICES devices each, reads every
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
//
// Both speak the line protocol of BenchLine.h.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchDeviceLoad.h"
#include "BenchLine.h"
#include "BenchLink.h"
#include "ZelHost/ZelHostFolders.h"

namespace {

constexpr int kWarmUp = 200;
constexpr double kWarmUpSeconds = 10;
// How long the driver waits beyond a job's own time limit.
constexpr int kJobSlackMs = 10000;
// Upper bounds of one load and one scan (a scan of a silent bus takes 90 s).
constexpr double kLoadLimitSeconds = 120;
constexpr double kScanLimitSeconds = 300;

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
    if (!waitForGo()) {
        closeLinks({link});
        return 1;
    }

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
    if (!ran || result->failed)
        printError("transaction", result->transactions);
    else
        printDone(result->transactions, result->seconds);
    closeLinks({link});
    return ran && !result->failed ? 0 : 1;
}

int runHold(long devices, const std::vector<long>& ports)
{
    std::vector<BenchLink> links;
    for (long port : ports) {
        BenchLink link = openBenchLink(static_cast<int>(port), static_cast<int>(devices));
        if (!link.connection) {
            printError("connection", port);
            closeLinks(links);
            return 1;
        }
        links.push_back(link);
    }
    for (const BenchLink& link : links) {
        auto warmed = std::make_shared<bool>(true);
        bool ran = link.worker->run(
            *link.connection,
            [warmed, devices](ZelConnection& c) {
                for (long address = 1; address <= devices && *warmed; ++address)
                    *warmed = warmUp(c, static_cast<std::uint8_t>(address), 1, kWarmUpSeconds);
            },
            static_cast<int>(devices * kWarmUpSeconds * 1000) + kJobSlackMs);
        if (!ran || !*warmed) {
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

int usage()
{
    printError("usage: bench_zelhost rate PORT COUNT SECONDS [LOG_FOLDER] | hold DEVICES [PORT...] | "
               "load PORT DEVICES CACHE_FOLDER | scan PORT",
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
        std::vector<long> ports;
        for (int i = 3; i < argc; ++i) {
            long port = parseCount(argv[i]);
            if (port == 0 || port > 65535)
                return usage();
            ports.push_back(port);
        }
        return runHold(devices, ports);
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
    return usage();
}

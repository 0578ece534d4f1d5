/*
 * Measures, in simulated time, how soon event-log records reach the device cache file. runLogCache
 * installs FastClock as the process's clock source, serves one simulated device from an in-process
 * TCP server and connects to it with a log collector on the device's endpoint. Once the header has
 * loaded, the device logs an event every kEveryMs. A polling loop then notes, per sequence number,
 * when the endpoint first held it and when the cache file first held it. The round succeeds only
 * if every expected record shows up in both before the real-time deadline.
 */
#include "BenchLogCache.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchLine.h"
#include "ZelHost/LogCacheFile.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelHostFolders.h"
#include "ZelHost/ZelLogCollector.h"
#include "qv4/core/Clock.h"
#include "qv4/core/StringRef.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

constexpr std::uint8_t kAddress = DeviceFixture::kAddress;
constexpr std::int64_t kEveryMs = 20000;
// 600000 / 20000 = 30 records logged in the round.
constexpr std::int64_t kLoggingMs = 600000;
// Real-time poll period of waitFor; it is not sped up.
constexpr auto kLook = std::chrono::milliseconds(20);

// The machine's clocks, speedup times as fast from the moment it is made.
class FastClock final : public qv4::IClockSource
{
public:
    explicit FastClock(int speedup) : m_speedup(static_cast<std::uint64_t>(speedup))
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        m_startCounter = static_cast<std::uint64_t>(now.QuadPart);
        m_startTicks = GetTickCount();
    }

    bool performanceCounter(std::uint64_t& counter, std::uint64_t& frequency) override
    {
        LARGE_INTEGER now;
        LARGE_INTEGER perSecond;
        if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&perSecond))
            return false;
        // Only the elapsed counts are scaled, from the anchor taken at construction, and the
        // frequency stays the machine's. So at speedup 30, 1000 real counts after the start read
        // as 30000, and time derived from them runs 30 times as fast.
        counter = m_startCounter + (static_cast<std::uint64_t>(now.QuadPart) - m_startCounter) * m_speedup;
        frequency = static_cast<std::uint64_t>(perSecond.QuadPart);
        return true;
    }

    std::uint32_t tickCount() override
    {
        // Unsigned 32-bit arithmetic keeps the difference right across GetTickCount's wrap, and
        // the result wraps modulo 2^32 as a tick count does.
        return m_startTicks + (GetTickCount() - m_startTicks) * static_cast<std::uint32_t>(m_speedup);
    }

    // Wall-clock time is not sped up; only the counter and tick readings are.
    qv4::LocalTime localTime() override
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    }

private:
    std::uint64_t m_speedup;
    std::uint64_t m_startCounter = 0;
    std::uint32_t m_startTicks = 0;
};

std::vector<std::uint16_t> sequencesOf(const std::vector<DeviceLogRecord>& records)
{
    std::vector<std::uint16_t> out;
    for (const DeviceLogRecord& r : records)
        out.push_back(r.sequence());
    return out;
}

std::vector<std::uint16_t> cachedSequences(const std::wstring& path)
{
    // A separate collector reads the file itself, so this reflects what is on disk rather than
    // what the endpoint holds in memory.
    ZelLogCollector reader(kAddress);
    reader.load(path);
    return sequencesOf(reader.records(0, 100000));
}

// The cache file's last write time and size, read without opening it: the
// collector replaces the file while nobody holds it open, and a reader that
// held it at that moment would make the save fail and wait a whole save
// delay. 0 while there is no file.
std::uint64_t fileStamp(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    const std::uint64_t written =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // A new write time or a new size changes the value, so a replaced file shows up as a new
    // stamp.
    return written ^ (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
}

// Waits (real time) until ready() or the deadline; false at the deadline.
template <typename F>
bool waitFor(F&& ready, double deadline)
{
    // The condition is tested before the deadline, so one that becomes true on the last look still
    // counts.
    while (!ready()) {
        if (benchSeconds() > deadline)
            return false;
        std::this_thread::sleep_for(kLook);
    }
    return true;
}

} // namespace

LogCacheResult runLogCache(int speedup, const std::string& cacheFolder, double limitSeconds)
{
    LogCacheResult result;
    FastClock clock(speedup);
    // Installed before the server and the connection start so that all their timing runs fast. It
    // is cleared at the end because clock lives on this stack frame.
    qv4::setClockSource(&clock);
    setDeviceCacheFolder(cacheFolder);
    const std::wstring cacheFile =
        qv4::StringRef(cacheFolder).toWString() + L"\\" + logCacheFileName(DeviceFixture::kSerial);
    // A file left from an earlier round would hold every record at once.
    DeleteFileW(cacheFile.c_str());
    auto bus = std::make_shared<SimBus>();
    bus->addDevice(DeviceFixture::spec(kAddress));
    SimTcpServer server(bus);
    // If the server cannot listen there is no connection, and the result stays not ok.
    std::shared_ptr<ZelConnection> connection = server.start() ? makeTcpConnection("127.0.0.1", server.port()) : nullptr;
    const double deadline = benchSeconds() + limitSeconds;
    if (connection) {
        connection->setIdlePollPeriodMs(0);
        auto endpoint = std::make_shared<ZelEndpointBackend>(connection->id(), kAddress);
        endpoint->m_logCollector = std::make_shared<ZelLogCollector>(kAddress);
        connection->addEndpoint(endpoint);
        connection->postLoad();
        const ZelEndpoint device(endpoint->m_endpointId);
        // Numbering continues after the fixture's preloaded records. If it held 10, first is 11
        // and last is 11 - 1 + 30 = 40.
        const std::uint16_t first = static_cast<std::uint16_t>(DeviceFixture::logRecords().size() + 1);
        const std::uint16_t last = static_cast<std::uint16_t>(first - 1 + kLoggingMs / kEveryMs);
        std::map<std::uint16_t, std::int64_t> heldAt;
        std::map<std::uint16_t, std::int64_t> savedAt;
        std::uint64_t savedStamp = 0;
        if (waitFor([&] { return device.header().serial() == DeviceFixture::kSerial; }, deadline)) {
            const std::int64_t start = bus->now();
            bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(static_cast<int>(kEveryMs), start); });
            connection->postFetchLog(kAddress);
            result.ok = waitFor(
                [&] {
                    const std::int64_t now = bus->now();
                    // Logging stops at start + 610000. That is after the 30th event at 600000 and
                    // before a 31st at 620000, so exactly the expected records exist.
                    if (now >= start + kLoggingMs + kEveryMs / 2)
                        bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(0, now); });
                    for (std::uint16_t seq : sequencesOf(device.logRecords(0, 100000)))
                        heldAt.emplace(seq, now);
                    const std::uint64_t stamp = fileStamp(cacheFile);
                    if (stamp != savedStamp) {
                        // Read at once after a save: the next one is a save
                        // delay away.
                        savedStamp = stamp;
                        for (std::uint16_t seq : cachedSequences(cacheFile))
                            savedAt.emplace(seq, now);
                    }
                    return savedAt.count(last) != 0;
                },
                deadline);
            std::vector<long> sinceLogged;
            for (std::uint16_t seq = first; result.ok && seq <= last; ++seq) {
                if (!heldAt.count(seq) || !savedAt.count(seq)) {
                    result.ok = false;
                    break;
                }
                result.sinceHeldMaxMs = std::max(result.sinceHeldMaxMs, static_cast<long>(savedAt[seq] - heldAt[seq]));
                // Record seq was logged at start + (seq - first + 1) × 20000: the first at start +
                // 20000, the last at start + 600000.
                sinceLogged.push_back(static_cast<long>(savedAt[seq] - (start + (seq - first + 1) * kEveryMs)));
            }
            if (result.ok) {
                std::sort(sinceLogged.begin(), sinceLogged.end());
                result.records = static_cast<long>(sinceLogged.size());
                result.sinceLoggedMaxMs = sinceLogged.back();
                // With 30 values this is index 15, the upper of the two middle ones.
                result.sinceLoggedMedianMs = sinceLogged[sinceLogged.size() / 2];
            }
        }
        ZelConnection::remove(connection->id());
    }
    server.stop();
    qv4::setClockSource(nullptr);
    return result;
}

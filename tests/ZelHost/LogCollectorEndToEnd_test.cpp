// A simulated device's event log read through a connection into the
// device's cache file: in process, over Modbus TCP on 127.0.0.1 and over
// Modbus RTU on the sim_serial line, with the simulator's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ClockDriver.h"
#include "LogCollectorRig.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/ZelStringsLoader.h"

namespace {

using namespace logrig;

// The title names the model ("ЗЕЛ Р51" in Windows-1251) and the address;
// the records follow oldest first, each with its time: its own, or, for a
// counter record, its counter's seconds after the device start before it
// (whose counter is 0). Downloaded newest first, the newest record keeps its
// sequence number and the older ones count back from it, below 0 past a wrap.
std::string expectedCacheFile(const std::vector<SimLogRecord>& log)
{
    std::string text = "# \xC7\xC5\xCB \xD0" "51 ID=17\r\n";
    const int newest = simLogSequence(log.back());
    std::int64_t startTime = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        DeviceLogRecord r = DeviceLogRecord::fromDevice(log[i].data());
        r.m_key = (newest - static_cast<int>(log.size() - 1 - i)) * DeviceLogRecord::kKeyStep;
        if (r.eventCode() == LogEventCode::kDeviceStart)
            startTime = r.m_absTime;
        else if (r.m_absTime == 0 && startTime != 0)
            r.m_absTime = startTime + r.timeWord() / 1000;
        text += logCacheLine(r) + "\r\n";
    }
    return text;
}

struct Transport {
    const char* name;
    Line line;
    int records; // of a wrapped log, read in one download
};

void PrintTo(const Transport& transport, std::ostream* out)
{
    *out << transport.name;
}

const Transport kTransports[] = {
    {"InProcess", Line::InProcess, 250},
    {"Tcp", Line::Tcp, 60},
    {"Rtu", Line::Rtu, 60},
};
const Transport kLines[] = {kTransports[1], kTransports[2]};

class LogCollectorEndToEnd : public LogCollectorRig, public ::testing::WithParamInterface<Transport>
{
};

// The same on the real lines only: the longest runs.
class LogCollectorOnLine : public LogCollectorEndToEnd
{
};

using LogCollectorOnTcp = LogCollectorRig;
using LogCollectorInProcess = LogCollectorRig;

struct PageFault {
    const char* name;
    SimFaults faults;
};

void PrintTo(const PageFault& fault, std::ostream* out)
{
    *out << fault.name;
}

// Page 30 of the device's log, the first times it is asked.
SimFaults page30(bool silent, std::uint8_t exceptionCode, int times)
{
    SimFaults faults;
    faults.silent = silent;
    faults.exceptionCode = exceptionCode;
    faults.onlyRegister = kFirstLogRegister + 30;
    faults.onlyFirst = times;
    return faults;
}

const PageFault kPageFaults[] = {
    {"UnansweredTwice", page30(true, 0, 2)},
    {"RefusedWithException4", page30(false, 4, 5)},
    {"RefusedWithException2InTheMiddle", page30(false, 2, 5)},
};

class LogPageFaults : public LogCollectorRig, public ::testing::WithParamInterface<PageFault>
{
};

} // namespace

TEST_P(LogCollectorEndToEnd, ReadsAWrappedLogIntoTheDevicesCacheFileInOrder)
{
    const std::vector<SimLogRecord> log = deviceLog(GetParam().records, static_cast<std::uint16_t>(65536 - GetParam().records / 2));
    connect(GetParam().line, log);
    if (IsSkipped())
        return;
    ClockDriver driver(m_clock, logClockRate(*m_connection));
    m_connection->postFetchLog(kAddress);

    // Every page, then the end of the log; loading then ends and saves.
    ASSERT_TRUE(waitForPolling()) << held().size() << " records";
    EXPECT_TRUE(waitUntil([&] { return readFileBytes(cacheFile()) == expectedCacheFile(log); }))
        << readFileBytes(cacheFile());
    EXPECT_EQ(held(), newestFirst(log));
    EXPECT_EQ(cached(), newestFirst(log));
}

// One record a second while the newest 255 are downloaded and during three
// minutes of polling: the product ends holding every record logged since
// the download began and the 255 before, once each, in order, in memory and
// in the cache file.
TEST_P(LogCollectorOnLine, KeepsEveryRecordOfADeviceLoggingEverySecond)
{
    connect(GetParam().line, deviceLog(400));
    if (IsSkipped())
        return;
    ClockDriver driver(m_clock, logClockRate(*m_connection));
    m_bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(1000, m_bus->now()); });
    m_connection->postFetchLog(kAddress);
    ASSERT_TRUE(waitForPolling(60000)) << held().size() << " records";
    // The download brought the newest 255 records as it began, however many
    // pages the device's new records moved on meanwhile.
    EXPECT_EQ(held(), newestFirst(served(146, 400)));

    ASSERT_TRUE(waitSimulated(180000));
    m_bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(0, m_bus->now()); });
    // The records logged in the last moments come with the next rounds. The
    // driven clock runs on while a loaded machine keeps the connection's
    // thread from its next page, so the wait allows for far slower rounds
    // than the product's pace.
    const std::vector<SimLogRecord> expected = newestFirst(served(146));
    EXPECT_TRUE(waitSimulatedFor([&] { return held() == expected; }, ZelLogCollector::kSaveDelayMs));
    EXPECT_EQ(held(), expected);
    // Saved within four minutes of the last record.
    ASSERT_TRUE(waitSimulated(ZelLogCollector::kSaveDelayMs + 10000));
    EXPECT_EQ(cached(), expected);
    std::printf("[ measured ] %s, one record a second: %zu of %zu records held\n", GetParam().name, held().size(),
                expected.size());
}

TEST_P(LogCollectorEndToEnd, ADownloadStopsAtTheCachedHistory)
{
    const std::vector<SimLogRecord> log = deviceLog(GetParam().records);
    const std::size_t fresh = 5;
    std::deque<DeviceLogRecord> cachedRecords;
    for (std::size_t i = 0; i + fresh < log.size(); ++i)
        cachedRecords.push_back(DeviceLogRecord::fromDevice(log[i].data()));
    ASSERT_TRUE(writeLogCacheFile(cacheFile().wstring(), L"# cached", cachedRecords));
    connect(GetParam().line, log);
    if (IsSkipped())
        return;
    ClockDriver driver(m_clock, logClockRate(*m_connection));
    m_connection->postFetchLog(kAddress);

    ASSERT_TRUE(waitForPolling());
    EXPECT_EQ(held(), newestFirst(log));
    // The fresh records once each, the newest cached one once (the device's
    // log goes on from it), and no page of an older one.
    for (int page = 1; page <= GetParam().records; ++page)
        EXPECT_EQ(m_bus->requestCount(kAddress, static_cast<std::uint16_t>(kFirstLogRegister + page)),
                  page <= static_cast<int>(fresh) + 1 ? 1u : 0u)
            << "page " << page;
}

INSTANTIATE_TEST_SUITE_P(Transports, LogCollectorEndToEnd, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<Transport>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Lines, LogCollectorOnLine, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<Transport>& info) { return info.param.name; });

// Over Modbus TCP: whatever the page's trouble, a later try or a later
// round fetches it, and nothing older is lost.
TEST_P(LogPageFaults, AFaultyPageIsFetchedLater)
{
    const std::vector<SimLogRecord> log = deviceLog(60);
    connect(Line::Tcp, log);
    m_bus->setFaults(kAddress, GetParam().faults);
    ClockDriver driver(m_clock, logClockRate(*m_connection));
    m_connection->postFetchLog(kAddress);
    ASSERT_TRUE(waitForPolling());
    ASSERT_TRUE(waitSimulated(2 * ZelLogCollector::kPollPeriodMs));
    EXPECT_EQ(held(), newestFirst(log));
    EXPECT_EQ(m_bus->requestCount(kAddress, kFirstLogRegister + 30), GetParam().faults.onlyFirst + 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, LogPageFaults, ::testing::ValuesIn(kPageFaults),
                         [](const ::testing::TestParamInfo<PageFault>& info) { return info.param.name; });

// Two devices' first pages are queued together; while the first is read, the
// user posts a command: it runs before the second device's page.
TEST_F(LogCollectorInProcess, AUserCommandGoesBeforeTheLogPagesQueuedEarlier)
{
    constexpr std::uint8_t kOther = kAddress + 1;
    connect(Line::InProcess, {{kAddress, deviceLog(10)}, {kOther, deviceLog(10)}});
    SimFaults slow;
    slow.delayMs = 200; // the clock stands still: the read waits until the test moves it
    m_bus->setFaults(kAddress, slow);
    // The clock moves on while the thread is held in a job, so that both
    // first pages fall due in the same pass.
    auto jobs = std::make_shared<JobWorker>();
    m_connection->addWorker(jobs);
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    m_connection->postFetchLog(kAddress);
    m_connection->postFetchLog(kOther);
    std::future<void> hold = jobs->start(*m_connection, [&](ZelConnection&) {
        holding = true;
        while (!released)
            std::this_thread::yield();
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    m_clock.advanceMs(ZelLogCollector::kLoadPagePeriodMs);
    released = true;
    hold.wait();
    ASSERT_TRUE(waitUntil([&] { return m_bus->requestCount(kAddress, kFirstLogRegister + 1) == 1; }));
    EXPECT_EQ(withCollector(kOther, [](const ZelLogCollector& c) { return c.pageAsked(); }), 1);

    m_connection->postCommand("!USERTAG first");
    m_clock.advanceMs(250); // within the read's time-out
    std::vector<std::string> events;
    ASSERT_TRUE(waitUntil([&] {
        for (std::string e = m_connection->popEvent(); !e.empty(); e = m_connection->popEvent()) {
            if (e == "!USERTAG first" || e.starts_with("+LOG@" + std::to_string(kOther)))
                events.push_back(e);
        }
        return events.size() == 2;
    }));
    EXPECT_EQ(events, (std::vector<std::string>{"!USERTAG first", "+LOG@18#10"}));
}

// Two devices download their logs while the strings loader reads their
// texts, and every third reply of each comes late (past the reply time-out;
// on the serial line the replies after it go first). A settings write waits
// for no more than the one background request on the line.
TEST_P(LogCollectorOnLine, AWriteDuringTheStringsLoaderAndTwoDownloadsWithLateRepliesReachesTheDeviceWithinTwoSeconds)
{
    constexpr std::uint8_t kOther = kAddress + 1;
    connect(GetParam().line, {{kAddress, deviceLog(300)}, {kOther, deviceLog(300)}});
    if (IsSkipped())
        return;
    const std::int32_t id = ZelEndpoint::endpointIdOf(m_connection->id(), kAddress);
    m_connection->postReadConfigs(id, ConfigBlockMask::kGeneral);
    ASSERT_TRUE(waitUntil([&] { return device().generalConfig().isLoaded(); }));
    SimFaults late;
    late.lateEvery = 3;
    late.lateByMs = 1500;
    late.lateOutOfOrder = true;
    m_bus->setFaults(kAddress, late);
    m_bus->setFaults(kOther, late);
    m_connection->addWorker(std::make_shared<ZelStringsLoader>());

    // Real time while a write is measured.
    std::atomic<bool> measuring{false};
    ClockDriver driver(m_clock, [&, rate = logClockRate(*m_connection)] { return measuring ? 1 : rate(); });
    m_connection->postFetchLog(kAddress);
    m_connection->postFetchLog(kOther);
    auto deviceName = [&] {
        HdrBlock header;
        m_bus->withDevice(kAddress, [&](SimDevice& d) {
            const std::vector<std::uint8_t> bytes = d.block(HdrBlock::kRegister);
            header.assign(bytes.data(), bytes.size());
        });
        return header.name();
    };
    auto writeOver = [&] {
        for (std::string e = m_connection->popEvent(); !e.empty(); e = m_connection->popEvent()) {
            if (e.starts_with("!WRITE_"))
                return true;
        }
        return false;
    };
    std::int64_t longest = 0;
    for (int i = 0; i < 5; ++i) {
        // Some time into the read of a page of one of them.
        ASSERT_TRUE(waitUntil(
            [&] {
                return withCollector(kAddress, [](const ZelLogCollector& c) { return c.pageAsked() != 0; })
                       || withCollector(kOther, [](const ZelLogCollector& c) { return c.pageAsked() != 0; });
            },
            30000));
        measuring = true;
        ASSERT_TRUE(waitSimulated(100 + 300 * i));
        const std::string name = "Log test " + std::to_string(i);
        const std::int64_t posted = m_bus->now();
        ASSERT_TRUE(m_connection->writeIdentifiers(id, name, kAddress, device().generalConfig().baudCode() * 1200u));
        ASSERT_TRUE(waitUntil([&] { return deviceName() == name; }, 10000));
        longest = std::max(longest, m_bus->now() - posted);
        ASSERT_TRUE(waitUntil(writeOver, 10000));
        measuring = false;
    }
    EXPECT_LE(longest, 2000);
    std::printf("[ measured ] %s, writes behind the strings loader and the log pages of two devices with late "
                "replies: at most %lld ms\n",
                GetParam().name, static_cast<long long>(longest));
}

// A device that logs an event every 20 s for 10 minutes: each record is in
// the cache file at most four minutes after it reached the collector.
TEST_F(LogCollectorOnTcp, TheCacheFileHoldsEachRecordWithinFourMinutes)
{
    connect(Line::Tcp, deviceLog(3));
    ClockDriver driver(m_clock, logClockRate(*m_connection));
    constexpr std::int64_t kEveryMs = 20000;
    constexpr std::int64_t kLoggingMs = 600000;
    const std::int64_t start = m_bus->now();
    m_bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(static_cast<int>(kEveryMs), start); });
    m_connection->postFetchLog(kAddress);
    std::map<std::uint16_t, std::int64_t> heldAt;
    std::map<std::uint16_t, std::int64_t> savedAt;
    const auto last = static_cast<std::uint16_t>(3 + kLoggingMs / kEveryMs);
    // The file is read only when a save replaced it: a reader that held it
    // all the time would put off every save.
    std::filesystem::file_time_type savedFile{};
    std::int64_t lastLook = m_bus->now();
    std::int64_t longestBetweenLooks = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::int64_t now = m_bus->now();
            longestBetweenLooks = std::max(longestBetweenLooks, now - lastLook);
            lastLook = now;
            if (now >= start + kLoggingMs + kEveryMs / 2)
                m_bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(0, now); });
            for (const SimLogRecord& r : held())
                heldAt.emplace(simLogSequence(r), now);
            std::error_code error;
            const std::filesystem::file_time_type written = std::filesystem::last_write_time(cacheFile(), error);
            if (error || written == savedFile)
                return false;
            savedFile = written;
            for (const SimLogRecord& r : cached())
                savedAt.emplace(simLogSequence(r), now);
            return savedAt.count(last) != 0;
        },
        120000)) << heldAt.size() << " held, " << savedAt.size() << " saved, " << (m_bus->now() - start) << " ms";
    std::int64_t longestSinceHeld = 0;
    std::int64_t longestSinceLogged = 0;
    for (std::uint16_t seq = 4; seq <= last; ++seq) {
        SCOPED_TRACE(seq);
        ASSERT_TRUE(heldAt.count(seq) && savedAt.count(seq));
        longestSinceHeld = std::max(longestSinceHeld, savedAt[seq] - heldAt[seq]);
        longestSinceLogged = std::max(longestSinceLogged, savedAt[seq] - (start + (seq - 3) * kEveryMs));
    }
    // Between rounds the clock runs 300 times as fast: a look of this test,
    // or a pass of the connection's thread, may come some hundred ms late,
    // and a save that meets the test reading the file is tried again one
    // retry period later. On a busy machine a look comes later still: the
    // longest time between two looks of this run is its measure of that.
    EXPECT_LE(longestSinceHeld,
              ZelLogCollector::kSaveDelayMs + 3000 + LogCacheState::kHeldRetryMs + 2 * longestBetweenLooks);
    std::printf("[ measured ] a record every 20 s for 10 min: in the cache file at most %.1f s after it was "
                "held, %.1f s after it was logged\n",
                longestSinceHeld / 1000.0, longestSinceLogged / 1000.0);
}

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
#include "ConnectionTestSupport.h"
#include "SerialTestLine.h"
#include "TestClock.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/DeviceLogRecord.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/LogCacheFile.h"
#include "ZelHost/ModbusTcpConnection.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEventCollector.h"
#include "ZelHost/ZelHostFolders.h"
#include "ZelHost/ZelLogCollector.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimConnectionBackend.h"
#include "tools/simulator/SimSerialPort.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

constexpr std::uint8_t kAddress = DeviceFixture::kAddress;
// Holding register of log page n: 8000 + n.
constexpr int kFirstLogRegister = 8000;

// Oldest first, sequence numbers counting on from first and wrapping
// after 65535: device starts with their dates, records with packed times
// and records with the millisecond counter.
std::vector<SimLogRecord> deviceLog(int count, std::uint16_t first = 1)
{
    std::vector<SimLogRecord> log;
    for (int i = 1; i <= count; ++i) {
        const auto seq = static_cast<std::uint16_t>(first + i - 1);
        const auto day = static_cast<std::uint8_t>(1 + i % 28);
        const auto rule = static_cast<std::uint8_t>(i % 24);
        if (i % 50 == 1)
            log.push_back(makeSimLogRecord(0, seq, 64, 0, {24, 3, day, 14, 7, 9, 0, 0}));
        else if (i % 3 == 0)
            log.push_back(makeSimLogRecord(50u << 22 | std::uint32_t{day} << 17 | 14u << 12 | 8u << 6, seq, 48, 1,
                                           {rule, 0, 0, 0, 0, 0, 0, 0}));
        else
            log.push_back(makeSimLogRecord(1000u * seq, seq, 49, 0, {rule, 0, 0, 0, 0, 0, 0, 0}));
    }
    return log;
}

// The title names the model ("ЗЕЛ Р51" in Windows-1251) and the address;
// the records follow oldest first, each with its own time. Downloaded newest
// first, the newest record keeps its sequence number and the older ones
// count back from it, below 0 past a wrap.
std::string expectedCacheFile(const std::vector<SimLogRecord>& log)
{
    std::string text = "# \xC7\xC5\xCB \xD0" "51 ID=17\r\n";
    const int newest = simLogSequence(log.back());
    for (std::size_t i = 0; i < log.size(); ++i) {
        DeviceLogRecord r = DeviceLogRecord::fromDevice(log[i].data());
        r.m_key = (newest - static_cast<int>(log.size() - 1 - i)) * DeviceLogRecord::kKeyStep;
        text += logCacheLine(r) + "\r\n";
    }
    return text;
}

std::vector<SimLogRecord> newestFirst(std::vector<SimLogRecord> log)
{
    std::reverse(log.begin(), log.end());
    return log;
}

std::vector<SimLogRecord> bytesOf(const std::vector<DeviceLogRecord>& records)
{
    std::vector<SimLogRecord> out;
    for (const DeviceLogRecord& r : records)
        out.push_back(r.m_bytes);
    return out;
}

// The TCP transport with a short wait for bytes: the connection's thread
// then passes its loop every few ms, as on a serial line, so that a page
// falls due in time under the test's fast clock. (Its 150 ms wait only
// delays a page within its pace of 330 ms.)
class QuickTcpConnection : public win32::ModbusTcpConnection
{
public:
    using ModbusTcpConnection::ModbusTcpConnection;
    bool receive(int timeoutMs) override { return ModbusTcpConnection::receive(timeoutMs == 0 ? 2 : timeoutMs); }
};

// Simulated time while the devices collect their logs: real time while a
// page is asked for (its read waits for its reply in real time), 50 ms a
// real ms while a round waits for its next page, 300 between rounds.
std::function<int()> logClockRate(ZelConnection& connection)
{
    return [&connection] {
        std::lock_guard<std::recursive_mutex> lock(connection.mutex());
        int rate = 300;
        for (std::int32_t id : connection.endpointIds()) {
            const std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointById(id);
            const ZelLogCollector* collector = endpoint ? endpoint->m_logCollector.get() : nullptr;
            if (collector != nullptr && collector->pageAsked() != 0)
                return 1;
            if (collector != nullptr && collector->isReading())
                rate = 50;
        }
        return rate;
    };
}

enum class Line { InProcess, Tcp, Rtu };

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

class LogCollectorRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setDeviceCacheFolder(m_cache.narrow());
        ZelConnection::setEndpointCreatedHandler([](ZelEndpointBackend& endpoint) {
            endpoint.m_logCollector = std::make_shared<ZelLogCollector>(endpoint.m_modbusAddress);
            endpoint.m_eventCollector = std::make_shared<ZelEventCollector>();
        });
    }

    void TearDown() override
    {
        for (const auto& c : ZelConnection::all())
            ZelConnection::remove(c->id());
        ZelConnection::setEndpointCreatedHandler(nullptr);
        setDeviceCacheFolder("");
    }

    std::shared_ptr<ZelConnection> open(Line line)
    {
        switch (line) {
        case Line::InProcess:
            return ZelConnection::create(std::make_shared<SimConnectionBackend>(m_bus), ModbusMode::Rtu);
        case Line::Tcp:
            if (!m_server.start())
                return nullptr;
            return ZelConnection::create(
                std::make_shared<QuickTcpConnection>(PeerDescriptor{"TCP", "127.0.0.1", m_server.port(), 0}),
                ModbusMode::Tcp);
        case Line::Rtu: {
            const std::string programEnd = serialtest::programEnd("sim_serial");
            if (programEnd.empty() || !m_serial.start(L"COM9"))
                return nullptr;
            return makeRtuConnection(programEnd, 19200);
        }
        }
        return nullptr;
    }

    // Connects to devices with these logs and reads their headers, which
    // name their cache files; the clock stands still meanwhile.
    void connect(Line line, const std::map<std::uint8_t, std::vector<SimLogRecord>>& logs)
    {
        if (line == Line::Rtu && serialtest::programEnd("sim_serial").empty())
            GTEST_SKIP() << "the sim_serial peer is not running";
        for (const auto& [address, log] : logs) {
            SimDeviceSpec spec = DeviceFixture::spec(address);
            spec.log = log;
            m_bus->addDevice(spec);
        }
        m_connection = open(line);
        ASSERT_TRUE(m_connection);
        m_connection->setIdlePollPeriodMs(0);
        for (const auto& entry : logs)
            m_connection->postAddEndpoint(entry.first);
        m_connection->postLoad();
        for (const auto& entry : logs) {
            const std::uint8_t address = entry.first;
            ASSERT_TRUE(waitUntil([&] { return device(address).header().serial() == DeviceFixture::kSerial; }, 20000));
        }
    }

    void connect(Line line, const std::vector<SimLogRecord>& log) { connect(line, {{kAddress, log}}); }

    ZelEndpoint device(std::uint8_t address = kAddress) const
    {
        return ZelEndpoint(ZelEndpoint::endpointIdOf(m_connection->id(), address));
    }

    template <typename F>
    auto withCollector(std::uint8_t address, F&& f)
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        const std::shared_ptr<ZelEndpointBackend> endpoint = m_connection->endpointByAddress(address);
        return f(*endpoint->m_logCollector);
    }

    std::int32_t collectorState(std::uint8_t address = kAddress)
    {
        return withCollector(address, [](const ZelLogCollector& c) { return c.state(); });
    }

    bool waitForPolling(int limitMs = 30000)
    {
        return waitUntil([&] { return collectorState() == ZelLogCollector::kPolling; }, limitMs);
    }

    // Lets ms of simulated time pass (waiting in real time).
    bool waitSimulated(std::int64_t ms, int limitMs = 60000)
    {
        const std::int64_t end = m_bus->now() + ms;
        return waitUntil([&] { return m_bus->now() >= end; }, limitMs);
    }

    // The device's records with sequence numbers first to last, oldest first.
    std::vector<SimLogRecord> served(std::uint16_t first, std::uint16_t last = 0xFFFF)
    {
        std::vector<SimLogRecord> log;
        m_bus->advance();
        m_bus->withDevice(kAddress, [&](SimDevice& d) {
            for (const SimLogRecord& r : d.log()) {
                if (simLogSequence(r) >= first && simLogSequence(r) <= last)
                    log.push_back(r);
            }
        });
        return log;
    }

    std::vector<SimLogRecord> held() { return bytesOf(device().logRecords(0, 100000)); }

    std::vector<SimLogRecord> cached()
    {
        ZelLogCollector reader(kAddress);
        reader.load(cacheFile().wstring());
        return bytesOf(reader.records(0, 100000));
    }

    std::filesystem::path cacheFile() const { return m_cache.path() / logCacheFileName(DeviceFixture::kSerial); }

    TestClock m_clock;
    TempFolder m_cache;
    std::shared_ptr<SimBus> m_bus = std::make_shared<SimBus>();
    SimTcpServer m_server{m_bus};
    SimSerialPort m_serial{m_bus};
    std::shared_ptr<ZelConnection> m_connection;
};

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
    ClockDriver driver(m_clock, logClockRate(*m_connection));
    m_connection->postFetchLog(kAddress);

    // Every page, then the end of the log; loading then ends and saves.
    ASSERT_TRUE(waitForPolling()) << held().size() << " records";
    EXPECT_EQ(readFileBytes(cacheFile()), expectedCacheFile(log));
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
    ClockDriver driver(m_clock, logClockRate(*m_connection));
    m_bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(1000, m_bus->now()); });
    m_connection->postFetchLog(kAddress);
    ASSERT_TRUE(waitForPolling(60000)) << held().size() << " records";
    // The download brought the newest 255 records as it began, however many
    // pages the device's new records moved on meanwhile.
    EXPECT_EQ(held(), newestFirst(served(146, 400)));

    ASSERT_TRUE(waitSimulated(180000));
    m_bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(0, m_bus->now()); });
    const std::vector<SimLogRecord> expected = newestFirst(served(146));
    EXPECT_TRUE(waitUntil([&] { return held().size() >= expected.size(); }, 30000));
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
    ClockDriver driver(m_clock, logClockRate(*m_connection));
    m_connection->postFetchLog(kAddress);

    ASSERT_TRUE(waitForPolling());
    EXPECT_EQ(held(), newestFirst(log));
    // The fresh records once each, and no page of a cached one.
    for (int page = 1; page <= GetParam().records; ++page)
        EXPECT_EQ(m_bus->requestCount(kAddress, static_cast<std::uint16_t>(kFirstLogRegister + page)),
                  page <= static_cast<int>(fresh) ? 1u : 0u)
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

// Two devices download their logs, and every third reply of each comes
// late (past the reply time-out). A settings write waits for no more than
// the page being read.
TEST_F(LogCollectorOnTcp, AWriteDuringTwoDownloadsWithLateRepliesReachesTheDeviceWithinTwoSeconds)
{
    constexpr std::uint8_t kOther = kAddress + 1;
    connect(Line::Tcp, {{kAddress, deviceLog(300)}, {kOther, deviceLog(300)}});
    const std::int32_t id = ZelEndpoint::endpointIdOf(m_connection->id(), kAddress);
    m_connection->postReadConfigs(id, ConfigBlockMask::kGeneral);
    ASSERT_TRUE(waitUntil([&] { return device().generalConfig().isLoaded(); }));
    SimFaults late;
    late.lateEvery = 3;
    late.lateByMs = 1500;
    m_bus->setFaults(kAddress, late);
    m_bus->setFaults(kOther, late);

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
    std::printf("[ measured ] writes behind the log pages of two devices with late replies: at most %lld ms\n",
                static_cast<long long>(longest));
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
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::int64_t now = m_bus->now();
            if (now >= start + kLoggingMs + kEveryMs / 2)
                m_bus->withDevice(kAddress, [&](SimDevice& d) { d.logEventEveryMs(0, now); });
            for (const SimLogRecord& r : held())
                heldAt.emplace(simLogSequence(r), now);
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
    // or a pass of the connection's thread, may come some hundred ms late.
    EXPECT_LE(longestSinceHeld, ZelLogCollector::kSaveDelayMs + 2000);
    std::printf("[ measured ] a record every 20 s for 10 min: in the cache file at most %.1f s after it was "
                "held, %.1f s after it was logged\n",
                longestSinceHeld / 1000.0, longestSinceLogged / 1000.0);
}

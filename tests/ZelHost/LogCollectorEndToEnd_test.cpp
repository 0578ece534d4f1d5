// A simulated device's whole event log read through a connection into the
// device's cache file: one test body, run per transport.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ConnectionTestSupport.h"
#include "DeviceEventLog.h"
#include "TestClock.h"
#include "ZelHost/DeviceLogRecord.h"
#include "ZelHost/LogCacheFile.h"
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
#include "tools/simulator/SimTcpServer.h"

namespace {

constexpr std::uint8_t kAddress = DeviceFixture::kAddress;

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

std::vector<std::uint16_t> newestFirst(const std::vector<SimLogRecord>& log)
{
    std::vector<std::uint16_t> sequences;
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        sequences.push_back(simLogSequence(*it));
    return sequences;
}

std::vector<std::uint16_t> sequencesOf(const std::vector<DeviceLogRecord>& records)
{
    std::vector<std::uint16_t> sequences;
    for (const DeviceLogRecord& r : records)
        sequences.push_back(r.sequence());
    return sequences;
}

struct Transport {
    const char* name;
    int records; // each page costs one pass of the connection's thread, a TCP pass up to 150 ms
    std::uint16_t firstSequence; // of a log whose sequence numbers wrap
    std::function<std::shared_ptr<ZelConnection>(const std::shared_ptr<SimBus>&, SimTcpServer&)> open;
};

void PrintTo(const Transport& transport, std::ostream* out)
{
    *out << transport.name;
}

const Transport kTransports[] = {
    {"InProcess", 250, 65450,
     [](const std::shared_ptr<SimBus>& bus, SimTcpServer&) {
         return ZelConnection::create(std::make_shared<SimConnectionBackend>(bus), ModbusMode::Rtu);
     }},
    {"Tcp", 12, 65530,
     [](const std::shared_ptr<SimBus>&, SimTcpServer& server) {
         return server.start() ? makeTcpConnection("127.0.0.1", server.port()) : nullptr;
     }},
};

class LogCollectorEndToEnd : public ::testing::TestWithParam<Transport>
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

    // Connects to a device with this log and reads its header, which names
    // the cache file; then starts the download.
    void connectAndFetch(const std::vector<SimLogRecord>& log)
    {
        SimDeviceSpec spec = DeviceFixture::spec();
        spec.log = log;
        m_bus->addDevice(spec);
        m_connection = GetParam().open(m_bus, m_server);
        ASSERT_TRUE(m_connection);
        m_connection->postAddEndpoint(kAddress);
        m_connection->postLoad();
        ASSERT_TRUE(waitUntil([&] {
            m_device = ZelEndpoint(ZelEndpoint::endpointIdOf(m_connection->id(), kAddress));
            return m_device.header().serial() == DeviceFixture::kSerial;
        }));
        m_connection->postFetchLog(kAddress);
        ASSERT_TRUE(waitUntil([&] { return collectorState() == ZelLogCollector::kLoading; }));
    }

    // Gives the collector time for this many pages; it asks them one after
    // another.
    void allowPages(std::size_t pages, std::int32_t periodMs)
    {
        m_clock.advanceMs(static_cast<std::uint64_t>(periodMs) * pages);
    }

    std::int32_t collectorState()
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        const std::shared_ptr<ZelEndpointBackend> endpoint = m_connection->endpointByAddress(kAddress);
        return endpoint && endpoint->m_logCollector ? endpoint->m_logCollector->state() : -1;
    }

    // Runs every command queued so far and those they queue in turn: a
    // page asked before loading ended is refused only now and queues "-LOG",
    // which would start polling over while the test moves the clock.
    void settleCommands()
    {
        DeviceEventLog events(*m_connection);
        for (const char* tag : {"!USERTAG settled", "!USERTAG settled again"}) {
            m_connection->postCommand(tag);
            ASSERT_TRUE(events.waitFor(tag));
        }
    }

    std::vector<SimLogRecord> deviceRecords()
    {
        std::vector<SimLogRecord> log;
        m_bus->withDevice(kAddress, [&](SimDevice& device) { log = device.log(); });
        return log;
    }

    std::filesystem::path cacheFile() const { return m_cache.path() / logCacheFileName(DeviceFixture::kSerial); }

    TestClock m_clock;
    TempFolder m_cache;
    std::shared_ptr<SimBus> m_bus = std::make_shared<SimBus>();
    SimTcpServer m_server{m_bus};
    std::shared_ptr<ZelConnection> m_connection;
    ZelEndpoint m_device;
};

} // namespace

TEST_P(LogCollectorEndToEnd, ReadsAWrappedLogIntoTheDevicesCacheFileInOrder)
{
    const std::vector<SimLogRecord> log = deviceLog(GetParam().records, GetParam().firstSequence);
    connectAndFetch(log);

    // Every page and the refused one after the last; loading then ends and saves.
    allowPages(log.size() + 1, ZelLogCollector::kLoadPagePeriodMs);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(cacheFile()); }, 30000))
        << m_device.logRecords(0, 1000).size() << " records";
    EXPECT_EQ(collectorState(), ZelLogCollector::kPolling);
    EXPECT_EQ(readFileBytes(cacheFile()), expectedCacheFile(log));
    EXPECT_EQ(sequencesOf(m_device.logRecords(0, 1000)), newestFirst(log));

    ZelLogCollector reader(kAddress);
    ASSERT_TRUE(reader.load(cacheFile().wstring()));
    EXPECT_EQ(sequencesOf(reader.records(0, 1000)), newestFirst(log));
}

TEST_P(LogCollectorEndToEnd, ADeviceLoggingDuringTheDownloadLosesNoRecord)
{
    connectAndFetch(deviceLog(GetParam().records / 2));
    m_bus->withDevice(kAddress, [](SimDevice& device) { device.logEventEvery(3); });

    allowPages(ZelLogCollector::kLastPage + 1, ZelLogCollector::kLoadPagePeriodMs);
    ASSERT_TRUE(waitUntil([&] { return collectorState() == ZelLogCollector::kPolling; }, 30000));
    m_bus->withDevice(kAddress, [](SimDevice& device) { device.logEventEvery(0); });
    settleCommands();
    const std::vector<SimLogRecord> log = deviceRecords();
    ASSERT_GE(log.size(), static_cast<std::size_t>(GetParam().records / 2 + 2));

    // Polling reads what the device logged on top while loading went down.
    allowPages(log.size() - GetParam().records / 2 + 1, ZelLogCollector::kPollPagePeriodMs);
    EXPECT_TRUE(waitUntil([&] { return m_device.logRecords(0, 1000).size() == log.size(); }, 30000));
    EXPECT_EQ(sequencesOf(m_device.logRecords(0, 1000)), newestFirst(log));
}

TEST_P(LogCollectorEndToEnd, ADownloadStopsAtTheCachedHistory)
{
    const std::vector<SimLogRecord> log = deviceLog(GetParam().records);
    const std::size_t fresh = 5;
    std::deque<DeviceLogRecord> cached;
    for (std::size_t i = 0; i + fresh < log.size(); ++i)
        cached.push_back(DeviceLogRecord::fromDevice(log[i].data()));
    ASSERT_TRUE(writeLogCacheFile(cacheFile().wstring(), L"# cached", cached));
    connectAndFetch(log);

    // The fresh records and the first cached one: no time for any page more.
    allowPages(fresh + 1, ZelLogCollector::kLoadPagePeriodMs);
    EXPECT_TRUE(waitUntil([&] { return collectorState() == ZelLogCollector::kPolling; }, 30000));
    EXPECT_EQ(sequencesOf(m_device.logRecords(0, 1000)), newestFirst(log));
}

INSTANTIATE_TEST_SUITE_P(Transports, LogCollectorEndToEnd, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<Transport>& info) { return info.param.name; });

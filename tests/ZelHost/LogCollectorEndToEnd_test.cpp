// A simulated device's whole event log read through a connection into the
// device's cache file: one test body, run per transport.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ConnectionTestSupport.h"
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

// Oldest first: device starts with their dates, records with packed times
// and records with the millisecond counter.
std::vector<SimLogRecord> deviceLog(int count)
{
    std::vector<SimLogRecord> log;
    for (int i = 1; i <= count; ++i) {
        const auto seq = static_cast<std::uint16_t>(i);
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
// the records follow oldest first.
std::string expectedCacheFile(const std::vector<SimLogRecord>& log)
{
    std::string text = "# \xC7\xC5\xCB \xD0" "51 ID=17\r\n";
    for (const SimLogRecord& bytes : log)
        text += logCacheLine(DeviceLogRecord::fromDevice(bytes.data())) + "\r\n";
    return text;
}

struct Transport {
    const char* name;
    int records; // each page costs one pass of the connection's thread, a TCP pass up to 150 ms
    std::function<std::shared_ptr<ZelConnection>(const std::shared_ptr<SimBus>&, SimTcpServer&)> open;
};

void PrintTo(const Transport& transport, std::ostream* out)
{
    *out << transport.name;
}

const Transport kTransports[] = {
    {"InProcess", 250,
     [](const std::shared_ptr<SimBus>& bus, SimTcpServer&) {
         return ZelConnection::create(std::make_shared<SimConnectionBackend>(bus), ModbusMode::Rtu);
     }},
    {"Tcp", 12,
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

    static std::int32_t collectorState(ZelConnection& connection)
    {
        std::lock_guard<std::recursive_mutex> lock(connection.mutex());
        const std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointByAddress(kAddress);
        return endpoint && endpoint->m_logCollector ? endpoint->m_logCollector->state() : -1;
    }

    TestClock m_clock;
    TempFolder m_cache;
};

} // namespace

TEST_P(LogCollectorEndToEnd, ReadsTheWholeLogIntoTheDevicesCacheFile)
{
    SimDeviceSpec spec = DeviceFixture::spec();
    spec.log = deviceLog(GetParam().records);
    auto bus = std::make_shared<SimBus>();
    bus->addDevice(spec);
    SimTcpServer server(bus);
    std::shared_ptr<ZelConnection> connection = GetParam().open(bus, server);
    ASSERT_TRUE(connection);

    connection->postAddEndpoint(kAddress);
    connection->postLoad(); // the header names the cache file
    ZelEndpoint device;
    ASSERT_TRUE(waitUntil([&] {
        device = ZelEndpoint(ZelEndpoint::endpointIdOf(connection->id(), kAddress));
        return device.header().serial() == DeviceFixture::kSerial;
    }));
    connection->postFetchLog(kAddress);
    ASSERT_TRUE(waitUntil([&] { return collectorState(*connection) == ZelLogCollector::kLoading; }));

    // Time enough for every page and the refused one after the last: the
    // collector asks them one after another. Loading then ends and saves.
    m_clock.advanceMs(ZelLogCollector::kLoadPagePeriodMs * (spec.log.size() + 1));
    const std::filesystem::path file = m_cache.path() / logCacheFileName(DeviceFixture::kSerial);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(file); }, 30000))
        << device.logRecords(0, 1000).size() << " records";
    EXPECT_EQ(collectorState(*connection), ZelLogCollector::kPolling);
    EXPECT_EQ(readFileBytes(file), expectedCacheFile(spec.log));
    EXPECT_EQ(device.logRecords(0, 1000).size(), spec.log.size());
}

INSTANTIATE_TEST_SUITE_P(Transports, LogCollectorEndToEnd, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<Transport>& info) { return info.param.name; });

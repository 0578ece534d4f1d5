// A simulated device's event log read through a live connection into the
// device's cache file: the simulator in process, over Modbus TCP on
// 127.0.0.1 or over Modbus RTU on the sim_serial line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectionTestSupport.h"
#include "SerialTestLine.h"
#include "TestClock.h"
#include "ZelHost/DeviceLogRecord.h"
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

namespace logrig {

constexpr std::uint8_t kAddress = DeviceFixture::kAddress;
// Holding register of log page n: 8000 + n.
constexpr int kFirstLogRegister = 8000;

// Oldest first, sequence numbers counting on from first and wrapping
// after 65535: device starts with their dates, records with packed times
// and records with the millisecond counter.
inline std::vector<SimLogRecord> deviceLog(int count, std::uint16_t first = 1)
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

// Oldest first, sequence numbers 1 to count: records that a device which
// has been running for uptimeMs logged every msApart before it joined the
// bus, each with its millisecond counter; the newest msApart ago.
inline std::vector<SimLogRecord> loggedEvery(int count, int msApart, std::uint32_t uptimeMs)
{
    std::vector<SimLogRecord> log;
    for (int i = 1; i <= count; ++i) {
        const auto counter = static_cast<std::uint32_t>(uptimeMs - (count + 1 - i) * msApart);
        log.push_back(makeSimLogRecord(counter, static_cast<std::uint16_t>(i), 49, 0,
                                       {static_cast<std::uint8_t>(i % 24), 0, 0, 0, 0, 0, 0, 0}));
    }
    return log;
}

// The title names the model ("ЗЕЛ Р51" in Windows-1251) and the address;
// the records follow oldest first, each with its own time. Downloaded newest
// first, the newest record keeps its sequence number and the older ones
// count back from it, below 0 past a wrap.
inline std::vector<SimLogRecord> newestFirst(std::vector<SimLogRecord> log)
{
    std::reverse(log.begin(), log.end());
    return log;
}

inline std::vector<SimLogRecord> bytesOf(const std::vector<DeviceLogRecord>& records)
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
inline std::function<int()> logClockRate(ZelConnection& connection)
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

// InProcess and InProcessTcp: the simulator in the test's process, framed
// as Modbus RTU or Modbus TCP; Tcp and Rtu: on real lines.
enum class Line { InProcess, InProcessTcp, Tcp, Rtu };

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
        case Line::InProcessTcp:
            return ZelConnection::create(std::make_shared<SimConnectionBackend>(m_bus, ModbusMode::Tcp),
                                         ModbusMode::Tcp);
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
        // Skips the test; its body returns when IsSkipped().
        if (line == Line::Rtu && serialtest::programEnd("sim_serial").empty())
            GTEST_SKIP() << "the sim_serial peer is not running";
        std::vector<std::uint8_t> addresses;
        for (const auto& [address, log] : logs) {
            SimDeviceSpec spec = DeviceFixture::spec(address);
            spec.log = log;
            m_bus->addDevice(spec);
            addresses.push_back(address);
        }
        reconnect(line, addresses);
    }

    void connect(Line line, const std::vector<SimLogRecord>& log) { connect(line, {{kAddress, log}}); }

    // A new connection to the devices on the bus, as when the program
    // starts again, and their headers read.
    void reconnect(Line line, const std::vector<std::uint8_t>& addresses = {kAddress})
    {
        m_connection = open(line);
        ASSERT_TRUE(m_connection);
        m_connection->setIdlePollPeriodMs(0);
        for (std::uint8_t address : addresses)
            m_connection->postAddEndpoint(address);
        m_connection->postLoad();
        for (std::uint8_t address : addresses)
            ASSERT_TRUE(waitUntil([&] { return device(address).header().serial() == DeviceFixture::kSerial; }, 20000));
    }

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

    // Waits until the condition holds, for at most ms of simulated time: a
    // loaded machine makes the wait longer, not the test fail.
    bool waitSimulatedFor(const std::function<bool()>& condition, std::int64_t ms, int limitMs = 300000)
    {
        const std::int64_t end = m_bus->now() + ms;
        waitUntil([&] { return condition() || m_bus->now() >= end; }, limitMs);
        return condition();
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

} // namespace logrig

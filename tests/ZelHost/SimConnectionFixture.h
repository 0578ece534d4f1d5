// Connections on the in-process device simulator, under the stepping test
// clock: every reading of the clock moves it on, so time-outs pass without
// real waiting while the simulated devices answer in simulated time.
#pragma once

#include <functional>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "ConnectionFixture.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/ZelEventCollector.h"
#include "ZelHost/ZelHostFolders.h"
#include "ZelHost/ZelLogCollector.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimConnectionBackend.h"

// The simulator's transport, recording every request it carries (RTU
// framing) as "unit: PDU in hexadecimal".
class RecordingSimBackend : public SimConnectionBackend
{
public:
    explicit RecordingSimBackend(std::shared_ptr<SimBus> bus) : SimConnectionBackend(std::move(bus), ModbusMode::Rtu) {}

    bool send(ByteCursor frame) override
    {
        if (frame.size() >= 4) {
            std::string line = std::to_string(frame.cur[0]) + ":";
            for (const std::uint8_t* p = frame.cur + 1; p + 2 < frame.end; ++p) {
                static constexpr char kDigits[] = "0123456789ABCDEF";
                line += ' ';
                line += kDigits[*p >> 4];
                line += kDigits[*p & 0x0F];
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(line);
        }
        return SimConnectionBackend::send(frame);
    }

    // The requests sent so far; clears the record.
    std::vector<std::string> takeRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_requests, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

class SimConnectionFixture : public ConnectionFixture
{
protected:
    struct SimOpened
    {
        std::shared_ptr<ZelConnection> connection;
        std::shared_ptr<RecordingSimBackend> backend;
        std::shared_ptr<JobWorker> jobs;
    };

    // Each clock reading moves the clock on by this much.
    static constexpr int kClockStepUs = 200;

    SimConnectionFixture() = default;
    // A bus of the test's own, such as one on another clock.
    explicit SimConnectionFixture(std::shared_ptr<SimBus> bus) : m_bus(std::move(bus)) {}

    void SetUp() override
    {
        ConnectionFixture::SetUp();
        initDeviceModels();
        m_clock.setStepPerReadUs(kClockStepUs);
    }

    // A running connection over the backend, with a job worker and no idle
    // polls, so only the test's commands go out; no connection when it could
    // not be made.
    template <typename Opened>
    static Opened openWithJobs(std::shared_ptr<ZelConnectionBackend> backend, ModbusMode mode)
    {
        Opened o;
        o.connection = ZelConnection::create(std::move(backend), mode);
        if (!o.connection)
            return o;
        o.connection->setIdlePollPeriodMs(0);
        o.jobs = std::make_shared<JobWorker>();
        o.connection->addWorker(o.jobs);
        return o;
    }

    // As openWithJobs on the simulator's bus, with a recording worker too.
    SimOpened openSim()
    {
        auto backend = std::make_shared<RecordingSimBackend>(m_bus);
        SimOpened o = openWithJobs<SimOpened>(backend, ModbusMode::Rtu);
        o.backend = backend;
        if (o.connection)
            o.connection->addWorker(std::make_shared<RecordingWorker>(m_calls));
        return o;
    }

    void addSimDevice(std::uint8_t address) { m_bus->addDevice(DeviceFixture::spec(address)); }

    // Every new device gets its event-log collectors, which keep their cache
    // files in the folder.
    static void collectDeviceLogs(const std::string& cacheFolder)
    {
        setDeviceCacheFolder(cacheFolder);
        ZelConnection::setEndpointCreatedHandler([](ZelEndpointBackend& endpoint) {
            endpoint.m_logCollector = std::make_shared<ZelLogCollector>(endpoint.m_modbusAddress);
            endpoint.m_eventCollector = std::make_shared<ZelEventCollector>();
        });
    }

    // Posts the commands and waits (real time) until the connection's thread
    // has run them all, and the background reads queued before; any opened
    // connection with a job worker will do.
    template <typename OpenedConnection>
    static bool run(const OpenedConnection& o, std::initializer_list<std::string> commands, int limitMs = 30000)
    {
        for (const std::string& command : commands)
            o.connection->postCommand(command);
        return o.jobs->runBehind(*o.connection, [](ZelConnection&) {}, limitMs);
    }

    static std::vector<std::string> events(ZelConnection& c)
    {
        std::vector<std::string> all;
        for (std::string e = c.popEvent(); !e.empty(); e = c.popEvent())
            all.push_back(e);
        return all;
    }

    // Lets ms of simulated time pass (waiting in real time).
    bool waitSimulated(std::int64_t ms, int limitMs = 120000)
    {
        const std::int64_t end = m_bus->now() + ms;
        return waitUntil([&] { return m_bus->now() >= end; }, limitMs);
    }

    // Waits until the condition holds, for at most ms of simulated time.
    bool waitSimulatedFor(const std::function<bool()>& condition, std::int64_t ms, int limitMs = 120000)
    {
        const std::int64_t end = m_bus->now() + ms;
        waitUntil([&] { return condition() || m_bus->now() >= end; }, limitMs);
        return condition();
    }

    // The calls the recording worker saw that begin with prefix.
    std::vector<std::string> calls(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : m_calls->calls()) {
            if (call.starts_with(prefix))
                found.push_back(call);
        }
        return found;
    }

    std::shared_ptr<SimBus> m_bus = std::make_shared<SimBus>();
};

// Simulated devices on a line at 19200 bit/s, whose event logs a test may
// collect; the cache folder is let go at the end.
class SimLineFixture : public SimConnectionFixture
{
protected:
    void TearDown() override
    {
        SimConnectionFixture::TearDown();
        setDeviceCacheFolder("");
    }

    SimOpened openLine()
    {
        SimOpened o = openSim();
        if (o.backend)
            o.backend->setLineSpeed(19200);
        return o;
    }
};

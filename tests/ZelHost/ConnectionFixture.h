// A test fixture that opens connections on scripted backends under a test
// clock, writes their traffic logs into a temporary folder, and removes them
// (stopping their threads) at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConnectionTestSupport.h"
#include "ScriptedBackend.h"
#include "TestClock.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelHostFolders.h"

class ConnectionFixture : public ::testing::Test
{
public:
    struct Opened
    {
        std::shared_ptr<ZelConnection> connection;
        std::shared_ptr<ScriptedBackend> backend;
        std::shared_ptr<JobWorker> jobs;
    };

protected:

    void SetUp() override { setConnectionLogFolder(m_logs.narrow()); }

    void TearDown() override
    {
        for (const auto& c : ZelConnection::all())
            ZelConnection::remove(c->id());
        ZelConnection::setConnectionCreatedHandler(nullptr);
        ZelConnection::setEndpointCreatedHandler(nullptr);
        setConnectionLogFolder("");
    }

    // A running connection on a new scripted backend, with a job worker and
    // a recording worker attached.
    Opened open(const std::string& address = "bus")
    {
        Opened o;
        o.backend = std::make_shared<ScriptedBackend>(PeerDescriptor{"TST", address, 0, 0}, m_calls);
        o.connection = ZelConnection::create(o.backend, ModbusMode::Rtu);
        if (!o.connection)
            return o;
        o.jobs = std::make_shared<JobWorker>();
        o.connection->addWorker(o.jobs);
        o.connection->addWorker(std::make_shared<RecordingWorker>(m_calls));
        return o;
    }

    static std::shared_ptr<ZelEndpointBackend> addDevice(ZelConnection& c, std::uint8_t address, bool validHeader = false)
    {
        auto endpoint = std::make_shared<ZelEndpointBackend>(0, address);
        if (validHeader) {
            endpoint->m_header.setModelCode({'d', 0});
            endpoint->m_header.setState(1);
        }
        c.addEndpoint(endpoint);
        return endpoint;
    }

    std::string logText() const { return readAllFiles(m_logs.path()); }

    // Waits until the connection's thread has run one more full pass, after
    // the commands and background reads queued before.
    static bool passCompleted(const Opened& o)
    {
        return o.jobs->runBehind(*o.connection, [](ZelConnection&) {});
    }

    TestClock m_clock;
    TempFolder m_logs;
    std::shared_ptr<CallLog> m_calls = std::make_shared<CallLog>();
};

// The factory reset: the reset packet, the serial console dialogue with a
// restarting device, and the rebuilt transport. Serial cases run on the
// sim_serial line (SerialTestLine.h) with the simulator or the test itself
// as the device; the others on a scripted transport.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ClockDriver.h"
#include "ConnectionFixture.h"
#include "DeviceEventLog.h"
#include "SerialTestLine.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "tools/SimTestFrames.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimSerialPort.h"

namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;
constexpr ModelCode kResettableModel = {DeviceFixture::kType, DeviceFixture::kVariant};

// A device the connection knows to be of a model that can be reset.
void addResettableDevice(ZelConnection& connection, std::uint8_t address, ModelCode model = kResettableModel)
{
    auto endpoint = std::make_shared<ZelEndpointBackend>(0, address);
    endpoint->m_header.setModelCode(model);
    endpoint->m_header.setState(1);
    connection.addEndpoint(endpoint);
}

// Posts the reset and waits (real time) for its outcome; the "RESET." events
// in order.
Strings resetEvents(ZelConnection& connection, int mode, int limitMs = 10000)
{
    DeviceEventLog events(connection);
    connection.postResetEndpoint(kDevice, mode);
    waitUntil([&] {
        const Strings seen = events.withPrefix("RESET.");
        return !seen.empty() && (seen.back() == "RESET.Done" || seen.back() == "RESET.Fail");
    }, limitMs);
    return events.withPrefix("RESET.");
}

// On a transport that is not a serial line: nothing to read, the procedure
// listens blind.
class ScriptedReset : public ConnectionFixture
{
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        m_o = open();
        ASSERT_TRUE(m_o.connection);
        m_o.connection->setIdlePollPeriodMs(0);
    }

    Opened m_o;
};

TEST_F(ScriptedReset, ADeviceWithoutTheResetCapabilityIsLeftAlone)
{
    addResettableDevice(*m_o.connection, kDevice, {'e', 0});
    EXPECT_EQ(resetEvents(*m_o.connection, 2), (Strings{"RESET.Begin", "RESET.Fail"}));
    EXPECT_EQ(m_o.backend->requestCount(), 0u);
    EXPECT_NE(logText().find("Failure: Device does not support reset packet."), std::string::npos);
}

TEST_F(ScriptedReset, ListensBlindAndReportsThatNoTransportCanBeRebuilt)
{
    addResettableDevice(*m_o.connection, kDevice);
    ClockDriver driver(m_clock, 50);
    // The scripted transport's type is none that can be rebuilt.
    EXPECT_EQ(resetEvents(*m_o.connection, 2),
              (Strings{"RESET.Begin", "RESET.Wait1", "RESET.Blind", "RESET.NoReconnect", "RESET.Done"}));
    // One block write of "RESET." to register 4800.
    ASSERT_EQ(m_o.backend->requestCount(), 1u);
    const Bytes packet = m_o.backend->requests().front();
    ASSERT_GE(packet.size(), 6u);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 3), (Bytes{0x10, 0x12, 0xC0}));
    EXPECT_EQ(Bytes(packet.end() - 6, packet.end()), (Bytes{'R', 'E', 'S', 'E', 'T', '.'}));
    EXPECT_EQ(m_o.connection->statusText(), L"Пусто");
    EXPECT_NE(logText().find("Failed to recreate connectionbus"), std::string::npos) << logText();
}

TEST_F(ScriptedReset, AfterASaveNoResetPacketIsSent)
{
    addResettableDevice(*m_o.connection, kDevice);
    ClockDriver driver(m_clock, 50);
    DeviceEventLog events(*m_o.connection);
    bool ok = false;
    ASSERT_TRUE(m_o.jobs->run(*m_o.connection, [&](ZelConnection& c) { ok = c.writePackets(kDevice, {}, 1); }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(m_o.backend->requestCount(), 0u);
    EXPECT_EQ(events.withPrefix("RESET."), (Strings{"RESET.Begin", "RESET.Wait1", "RESET.Blind", "RESET.NoReconnect"}));
}

TEST_F(ScriptedReset, ASaveOnAModelWithoutTheResetCapabilitySucceedsAndFollowsTheRestart)
{
    addResettableDevice(*m_o.connection, kDevice, {'e', 0});
    ClockDriver driver(m_clock, 50);
    DeviceEventLog events(*m_o.connection);
    bool ok = false;
    ASSERT_TRUE(m_o.jobs->run(*m_o.connection, [&](ZelConnection& c) { ok = c.writePackets(kDevice, {}, 1); }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(events.withPrefix("RESET."), (Strings{"RESET.Begin", "RESET.Wait1", "RESET.Blind", "RESET.NoReconnect"}));
    EXPECT_TRUE(events.withPrefix("!WRITE_FAIL!").empty());
}

TEST_F(ScriptedReset, AnUnansweredResetPacketIsSentTwiceAndTheResetGoesOn)
{
    addResettableDevice(*m_o.connection, kDevice);
    m_o.backend->setSilent(kDevice, true);
    ClockDriver driver(m_clock, 50);
    EXPECT_EQ(resetEvents(*m_o.connection, 2), (Strings{"RESET.Begin", "RESET.NoResponse", "RESET.Wait1",
                                                         "RESET.Blind", "RESET.NoReconnect", "RESET.Done"}));
    EXPECT_EQ(m_o.backend->requestCount(), 2u);
    EXPECT_NE(logText().find("Reset: no response."), std::string::npos);
}

TEST_F(ScriptedReset, ARefusedResetFailsAndKeepsTheTransport)
{
    addResettableDevice(*m_o.connection, kDevice);
    m_o.backend->setResponder([](std::uint8_t, const Bytes& pdu) -> std::optional<Bytes> {
        return Bytes{static_cast<std::uint8_t>(pdu[0] | 0x80), 4};
    });
    ClockDriver driver(m_clock, 50);
    EXPECT_EQ(resetEvents(*m_o.connection, 4), (Strings{"RESET.Begin", "RESET.Fail"}));
    EXPECT_EQ(m_o.backend->requestCount(), 1u);
    EXPECT_EQ(m_o.connection->peer(), m_o.backend->peer());
    EXPECT_EQ(m_o.backend->closeCount(), 0);
}

TEST_F(ScriptedReset, AStopEndsTheListeningAtOnce)
{
    addResettableDevice(*m_o.connection, kDevice);
    ClockDriver driver(m_clock, 1); // the window would last eight real seconds
    DeviceEventLog events(*m_o.connection);
    m_o.connection->postResetEndpoint(kDevice, 2);
    ASSERT_TRUE(events.waitFor("RESET.Wait1"));
    const auto start = std::chrono::steady_clock::now();
    ZelConnection::remove(m_o.connection->id());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(events.withPrefix("RESET."), (Strings{"RESET.Begin", "RESET.Wait1", "RESET.Fail"}));
    EXPECT_EQ(logText().find("recreate"), std::string::npos) << logText();
}

// On the sim_serial line, with the device on the far end.
class SerialReset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string programEnd = serialtest::programEnd("sim_serial");
        if (programEnd.empty())
            GTEST_SKIP() << "the sim_serial peer is not running";
        setConnectionLogFolder(m_logs.narrow());
        m_connection = makeRtuConnection(programEnd, 19200);
        ASSERT_TRUE(m_connection);
        m_connection->setIdlePollPeriodMs(0);
        m_connection->addWorker(m_jobs);
        addResettableDevice(*m_connection, kDevice);
    }
    void TearDown() override
    {
        for (const auto& c : ZelConnection::all())
            ZelConnection::remove(c->id());
        setConnectionLogFolder("");
    }

    void startSimulator(const SimTiming& timing)
    {
        m_bus->addDevice(DeviceFixture::spec());
        m_bus->setTiming(timing);
        ASSERT_TRUE(m_simulator.start(L"COM9")); // sim_serial's far end
    }

    // A header read; the reply PDU, or empty.
    Bytes readHeader()
    {
        const Bytes pdu = readHoldingPdu(2000, 14);
        Bytes reply;
        m_jobs->run(*m_connection, [&](ZelConnection& c) {
            reply = c.sendPacketBlock(kDevice, ByteCursor(pdu.data(), pdu.size()), 0);
        });
        return reply;
    }

    std::string logText() const { return readAllFiles(m_logs.path()); }

    TestClock m_clock;
    TempFolder m_logs;
    std::shared_ptr<SimBus> m_bus = std::make_shared<SimBus>();
    SimSerialPort m_simulator{m_bus};
    std::shared_ptr<JobWorker> m_jobs = std::make_shared<JobWorker>();
    std::shared_ptr<ZelConnection> m_connection;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(SerialReset, RestoresTheFactorySettingsThroughTheConsole)
{
    startSimulator(SimTiming{500, 2000});
    ClockDriver driver(m_clock, 10);
    EXPECT_EQ(resetEvents(*m_connection, 4),
              (Strings{"RESET.Begin", "RESET.Wait1", "RESET.Factory", "RESET.Run", "RESET.Done"}));
    const std::string log = logText();
    // Everything the console said, on the lines after this one.
    const std::size_t output = log.find("Device output:");
    EXPECT_LT(output, log.find("[[WAIT INPUT]]", output)) << log;
    EXPECT_LT(log.find("[[WAIT INPUT]]", output), log.find("[[RUN]]", output)) << log;
    EXPECT_TRUE(contains(log, "Reconnecting after reset to COM8")) << log;

    // The device took "RFACT": it logged the factory settings restored (code
    // 31) and now answers at its factory address.
    const std::uint8_t factoryAddress = DeviceFixture::blocks().at(3800)[9];
    bool restored = false;
    m_bus->withDevice(factoryAddress, [&](SimDevice& d) {
        for (const SimLogRecord& record : d.log())
            restored = restored || record[6] == 31; // the event code byte
    });
    EXPECT_TRUE(restored);
}

// Without a console command the device runs again only once its prompt
// timed out: the restart is over at its "[[RUN]]", and the first request
// after it is answered. Mode 2 sends the reset packet, mode 1 follows a save
// of the servers block.
TEST_F(SerialReset, WithoutAConsoleCommandTheRestartLastsUntilTheDeviceRuns)
{
    startSimulator(SimTiming{500, 2000});
    ClockDriver driver(m_clock, 10);
    const Bytes header = readReplyPdu(DeviceFixture::blocks().at(2000));
    EXPECT_EQ(resetEvents(*m_connection, 2), (Strings{"RESET.Begin", "RESET.Wait1", "RESET.Run", "RESET.Done"}));
    EXPECT_EQ(readHeader(), header);

    const Bytes servers = DeviceFixture::blocks().at(4000);
    const WritePacket packet = makeWriteBlockPacket(4000, servers.data(), servers.size());
    DeviceEventLog events(*m_connection);
    bool saved = false;
    ASSERT_TRUE(m_jobs->run(*m_connection, [&](ZelConnection& c) { saved = c.writePackets(kDevice, {packet}, 1); }));
    EXPECT_TRUE(saved);
    EXPECT_EQ(events.withPrefix("RESET."), (Strings{"RESET.Begin", "RESET.Wait1", "RESET.Run"}));
    EXPECT_TRUE(events.withPrefix("!WRITE_FAIL!").empty());
    EXPECT_EQ(readHeader(), header);
}

TEST_F(SerialReset, ASilentConsoleFailsTheFactoryReset)
{
    startSimulator(SimTiming{60000, 2000}); // boots for a minute
    ClockDriver driver(m_clock, 20);
    EXPECT_EQ(resetEvents(*m_connection, 3),
              (Strings{"RESET.Begin", "RESET.Wait1", "RESET.NoWaitInput", "RESET.Fail"}));
    EXPECT_TRUE(contains(logText(), "Didn't get [[WAIT INPUT]]. Failed to reset to factory settings"));
}

// The test plays the device, so that the console says exactly this: zero
// bytes in front of the prompt.
TEST_F(SerialReset, FindsThePromptBehindZeroBytes)
{
    serialtest::LineEnd device(serialtest::kSimSerialFarEnd);
    ASSERT_TRUE(device.isOpen());
    ClockDriver driver(m_clock, 5);
    DeviceEventLog events(*m_connection);
    m_connection->postResetEndpoint(kDevice, 4);

    const Bytes request = device.read(19, 3000); // the reset packet: address, 16-byte PDU, CRC
    ASSERT_EQ(request.size(), 19u);
    ASSERT_TRUE(device.write(rtuReply(kDevice, Bytes(request.begin() + 1, request.begin() + 6))));
    const std::string prompt = "\0boot\0\0[[WAIT INPUT]]\r\n"s;
    Bytes typed;
    for (int i = 0; i < 150 && typed.size() < 6; ++i) {
        device.write(Bytes(prompt.begin(), prompt.end()));
        const Bytes more = device.read(6, 20);
        typed.insert(typed.end(), more.begin(), more.end());
    }
    EXPECT_EQ(typed, (Bytes{'R', 'F', 'A', 'C', 'T', '\n'}));
    device.write({'[', '[', 'R', 'U', 'N', ']', ']', '\r', '\n'});

    ASSERT_TRUE(events.waitFor("RESET.Done"));
    EXPECT_EQ(events.withPrefix("RESET."),
              (Strings{"RESET.Begin", "RESET.Wait1", "RESET.Factory", "RESET.Run", "RESET.Done"}));
}

} // namespace

// The write step of the save commands against the device simulator (in the
// process and over Modbus TCP) and against scripted failures.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "ConnectionFixture.h"
#include "ModbusTestBytes.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceText.h"
#include "ZelHost/InputBlocks.h"
#include "ZelHost/MaximCrc8.h"
#include "ZelHost/OperationGuard.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimConnectionBackend.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

using modbustest::hexText;
using Strings = std::vector<std::string>;

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;

class WriteStep : public ConnectionFixture
{
protected:
    // A running connection to the simulated bus, with the fixture device
    // known to it; transport is the in-process one unless given.
    void openSimulator(std::shared_ptr<ZelConnection> connection = nullptr)
    {
        if (!connection)
            connection = ZelConnection::create(std::make_shared<SimConnectionBackend>(m_bus), ModbusMode::Rtu);
        ASSERT_TRUE(connection);
        m_o.connection = connection;
        m_o.jobs = std::make_shared<JobWorker>();
        connection->addWorker(m_o.jobs);
        connection->addWorker(std::make_shared<RecordingWorker>(m_calls));
        m_id = connection->addEndpoint(std::make_shared<ZelEndpointBackend>(0, kDevice));
        // The writers build only on blocks the device gave.
        connection->postCommand("LOAD");
        connection->postCommand(addressedIndexText("?CONFIGS", kDevice, 0x0FFF));
        ASSERT_TRUE(passCompleted(m_o));
        ASSERT_TRUE(ZelEndpoint(m_id).isInputRead(1));
        m_callsBefore = m_calls->calls().size();
    }

    ZelConnection& c() { return *m_o.connection; }

    // The events since the device's configuration was read.
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        const std::vector<std::string> calls = m_calls->calls();
        for (std::size_t i = m_callsBefore; i < calls.size(); ++i)
            if (calls[i].starts_with("event "))
                out.push_back(calls[i].substr(6));
        return out;
    }

    Bytes deviceBlock(std::uint16_t reg)
    {
        Bytes block;
        m_bus->withDevice(kDevice, [&](SimDevice& d) { block = d.block(reg); });
        return block;
    }

    // The image's copy of a block, and whether the device gave it.
    template <class Block>
    std::pair<Bytes, bool> imageBlock(const Block& block, std::uint16_t reg)
    {
        return {Bytes(block.bytes().begin(), block.bytes().end()), ZelEndpoint(m_id).isBlockRead(reg)};
    }

    // A plain function-3 read through the connection.
    Bytes readBack(std::uint16_t reg, std::uint16_t bytes)
    {
        const Bytes pdu{0x03, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), 0x00,
                        static_cast<std::uint8_t>((bytes + 1) / 2)};
        Bytes reply;
        EXPECT_TRUE(m_o.jobs->run(c(), [&](ZelConnection& cc) {
            reply = cc.sendPacketBlock(kDevice, ByteCursor(pdu.data(), pdu.size()), 0);
        }));
        return reply.size() > 2 ? Bytes(reply.begin() + 2, reply.end()) : Bytes{};
    }

    std::shared_ptr<SimBus> m_bus = [] {
        auto bus = std::make_shared<SimBus>();
        bus->addDevice(DeviceFixture::spec());
        return bus;
    }();
    Opened m_o;
    std::int32_t m_id = 0;
    std::size_t m_callsBefore = 0;
};

InCfgBlock pressureInput()
{
    InCfgBlock input;
    input.setName("Pressure");
    input.setUnit('P');
    return input;
}

TEST_F(WriteStep, TheDeviceTakesTheWrittenBlockAndGivesItBack)
{
    openSimulator();
    const InCfgBlock input = pressureInput();
    ASSERT_TRUE(c().writeInputConfig(m_id, input, 1));
    ASSERT_TRUE(passCompleted(m_o));

    const Bytes expected(input.bytes().begin(), input.bytes().end());
    EXPECT_EQ(deviceBlock(2801), expected);
    EXPECT_EQ(readBack(2801, 10), expected);
    // The image took the block when the device accepted it.
    EXPECT_EQ(imageBlock(ZelEndpoint(m_id).inputConfig(1), 2801), std::make_pair(expected, true));
    EXPECT_EQ(c().operationInfo().result, "");
    EXPECT_EQ(c().operationInfo().name, "");
    const Strings seen = events();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "!WRITE_OK!"), seen.end());
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& e) { return e.starts_with("!WRITE_FAIL!"); }), 0);
}

TEST_F(WriteStep, NameClockAndStringsReachTheDevice)
{
    openSimulator();
    ASSERT_TRUE(c().writeIdentifiers(m_id, "Pump room", kDevice, 19200)); // header only
    ASSERT_TRUE(c().writeClock(m_id, RtcBlock(25, 2, 3, 4, 5, 6)));
    ASSERT_TRUE(c().writeString(m_id, 21, L"Дверь 1"));
    ASSERT_TRUE(c().commitStrings(m_id, 0x2A00));
    ASSERT_TRUE(passCompleted(m_o));

    const Bytes header = deviceBlock(2000);
    ASSERT_EQ(header.size(), 28u);
    EXPECT_EQ(std::string(header.begin() + 12, header.begin() + 21), "Pump room");
    std::array<std::uint8_t, 6> clock{};
    Bytes slot;
    std::uint16_t commit = 0;
    m_bus->withDevice(kDevice, [&](SimDevice& d) {
        clock = d.clock(m_bus->now());
        slot = d.stringSlot(21);
        commit = d.stringCommit();
    });
    EXPECT_EQ(clock, (std::array<std::uint8_t, 6>{25, 2, 3, 4, 5, 6}));
    std::wstring text;
    ASSERT_EQ(slot.size(), 32u);
    decodeDeviceText(text, slot.data() + 1, slot.data() + slot.size(), kDeviceTextCodePage);
    EXPECT_EQ(text, L"Дверь 1");
    EXPECT_EQ(ZelEndpoint(m_id).deviceString(21), L"Дверь 1");
    EXPECT_EQ(ZelEndpoint(m_id).deviceName(), L"Pump room");
    EXPECT_EQ(commit, 0x2A00);
    const Strings seen = events();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "MODIFIED_STRINGS"), seen.end());
}

// The device refused: its block stays as it was, the image never shows the
// refused one, and the block is read again.
TEST_F(WriteStep, ARefusedWriteIsReadAgain)
{
    openSimulator();
    SimFaults refuse;
    refuse.exceptionCode = 4;
    refuse.exceptionFunction = 16;
    m_bus->setFaults(kDevice, refuse);
    const Bytes before = deviceBlock(2801);
    const std::uint32_t revision = ZelEndpoint(m_id).readRevision();
    ASSERT_TRUE(c().writeInputConfig(m_id, pressureInput(), 1));
    ASSERT_TRUE(passCompleted(m_o));
    ASSERT_TRUE(passCompleted(m_o)); // the read the failure posted

    EXPECT_EQ(deviceBlock(2801), before);
    EXPECT_EQ(imageBlock(ZelEndpoint(m_id).inputConfig(1), 2801), std::make_pair(before, true));
    EXPECT_NE(ZelEndpoint(m_id).readRevision(), revision) << "the block was unread for a while";
    const Strings seen = events();
    EXPECT_EQ(seen, (Strings{"!WRITE_FAIL!4"}));
    const std::string log = logText();
    EXPECT_NE(log.find("Write failed with error 4\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Save failed.\r\n"), std::string::npos) << log;
}

// The packets behind a refused one are not sent, and what every one of them
// carries is read again; what went before stays taken.
TEST_F(WriteStep, ABlockWithABadCheckWordIsRefusedAndLaterPacketsAreNotSent)
{
    openSimulator();
    const InCfgBlock input = pressureInput();
    const Bytes written(input.bytes().begin(), input.bytes().end());
    std::vector<std::uint8_t> slot(32, 0);
    slot[1] = 'A';
    slot[0] = maximCrc8(slot.data() + 1, slot.size() - 1);
    WritePacket bad = makeWriteBlockPacket(2801, input.data(), InCfgBlock::kSize);
    bad[7] ^= 0x01;
    const std::uint32_t readAt2801 = ZelEndpoint(m_id).blockReadRevision(2801);
    const std::uint32_t readAt2802 = ZelEndpoint(m_id).blockReadRevision(2802);
    c().postCommand(addressedPacketsText(
        ">INPUTS", kDevice,
        PacketList{makeWriteBlockPacket(2803, input.data(), InCfgBlock::kSize), bad,
                   makeWriteBlockPacket(2802, input.data(), InCfgBlock::kSize),
                   makeWriteRegistersPacket(5021, slot.data(), slot.size())}));
    ASSERT_TRUE(passCompleted(m_o));
    ASSERT_TRUE(passCompleted(m_o)); // the reads the failure posted

    EXPECT_NE(logText().find("Write failed with error 3\r\n"), std::string::npos);
    EXPECT_EQ(deviceBlock(2803), written);
    const ZelEndpoint device(m_id);
    EXPECT_EQ(imageBlock(device.inputConfig(0 + 3), 2803), std::make_pair(written, true));
    for (std::uint16_t reg : {2801, 2802}) {
        EXPECT_NE(deviceBlock(reg), written) << reg;
        EXPECT_EQ(imageBlock(device.inputConfig(reg - 2800), reg), std::make_pair(deviceBlock(reg), true)) << reg;
    }
    // Read anew: each was unread in between, and is read at a later revision.
    EXPECT_GT(device.blockReadRevision(2801), readAt2801);
    EXPECT_GT(device.blockReadRevision(2802), readAt2802);
    // The string was read again: the device's text, not the one sent.
    EXPECT_EQ(device.deviceString(21), DeviceFixture::kInputNames[0]);
}

TEST_F(WriteStep, OverModbusTcpToTheSimulatorsServer)
{
    SimTcpServer server(m_bus);
    ASSERT_TRUE(server.start());
    m_clock.setStepPerReadUs(100); // the TCP transport's waits run on the clock
    openSimulator(makeTcpConnection("127.0.0.1", server.port()));
    const InCfgBlock input = pressureInput();
    ASSERT_TRUE(c().writeInputConfig(m_id, input, 2));
    ASSERT_TRUE(waitUntil([&] { return deviceBlock(2802) == Bytes(input.bytes().begin(), input.bytes().end()); }))
        << logText();
    ASSERT_TRUE(passCompleted(m_o));
    EXPECT_EQ(readBack(2802, 10), Bytes(input.bytes().begin(), input.bytes().end()));
    EXPECT_EQ(c().operationInfo().result, "");
    server.stop();
}

// Scripted devices for the failures the simulator is not asked to make.
class ScriptedWrite : public ConnectionFixture
{
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        m_o = open();
        ASSERT_TRUE(m_o.connection);
        addDevice(*m_o.connection, 5);
    }

    bool write(const PacketList& packets, int mode = 0)
    {
        bool ok = true;
        EXPECT_TRUE(m_o.jobs->run(*m_o.connection, [&](ZelConnection& c) { ok = c.writePackets(5, packets, mode); }));
        return ok;
    }

    Opened m_o;
};

const WritePacket kPacket = makeWriteRegisterPacket(5399, 0x2A00);

TEST_F(ScriptedWrite, OnlyItsOwnEchoAcceptsAPacket)
{
    // The device echoes another register: a late reply to some other write.
    m_clock.setStepPerReadUs(50);
    m_o.backend->setResponder([](std::uint8_t, const Bytes& pdu) -> std::optional<Bytes> {
        return Bytes{pdu[0], pdu[1], static_cast<std::uint8_t>(pdu[2] + 1), pdu[3], pdu[4]};
    });
    EXPECT_FALSE(write({kPacket}));
    EXPECT_EQ(m_o.connection->operationInfo().result, "write_fail");
    EXPECT_NE(logText().find("Write failed: no response\r\n"), std::string::npos) << logText();

    m_o.backend->setResponder(&ScriptedBackend::defaultReply);
}

TEST_F(ScriptedWrite, ASilentDeviceIsWrittenOnceAndReadBackThenTheWriteFails)
{
    m_clock.setStepPerReadUs(50);
    m_o.backend->setSilent(5, true);
    EXPECT_FALSE(write({kPacket, kPacket}));
    // The write once (never again: its answer may only be late), then one
    // read of its registers: unanswered too, the device is silent, and
    // reading it again would only hold the line.
    EXPECT_EQ(m_o.backend->requestCount(), 2u);
    EXPECT_EQ(m_o.connection->operationInfo().result, "write_fail");
    const std::string log = logText();
    EXPECT_NE(log.find("Write failed: no response\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Save failed.\r\n"), std::string::npos) << log;
    EXPECT_TRUE(m_calls->contains("event !WRITE_FAIL!"));
}

// A write is never sent twice because its answer may only be late: its
// answer is waited for a while more, then the device is read back (the
// write used to be sent again with longer waits).
TEST_F(ScriptedWrite, AWriteWithoutAnswerIsReadBackNotSentAgain)
{
    m_o.backend->setSilent(5, true);
    std::future<void> done = m_o.jobs->start(*m_o.connection, [](ZelConnection& c) { c.writePackets(5, {kPacket}, 0); });
    ASSERT_TRUE(waitUntil([&] { return m_o.backend->requestCount() == 1; }));
    m_clock.advanceMs(200 + 12 * kPacket.size()); // the default wait
    // Its late echo is looked for as long as any late answer is.
    for (int i = 0; i < 20 && m_o.backend->requestCount() < 2; ++i) {
        EXPECT_EQ(m_o.backend->requestCount(), 1u);
        m_clock.advanceMs(1000);
        waitUntil([&] { return m_o.backend->requestCount() == 2; }, 50);
    }
    ASSERT_EQ(m_o.backend->requestCount(), 2u);
    for (int i = 0; i < 20 && done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i)
        m_clock.advanceMs(1000);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(logText().find("No answer to a write: reading it back."), std::string::npos);
    // The write once, then one read of its registers (the device is silent
    // once that goes unanswered too).
    EXPECT_EQ(m_o.backend->requestCount(), 2u);
}

TEST_F(ScriptedWrite, ABusyConnectionRefusesToWrite)
{
    bool ok = true;
    ASSERT_TRUE(m_o.jobs->run(*m_o.connection, [&](ZelConnection& c) {
        c.beginOperation("load", false);
        ok = c.writePackets(5, {kPacket}, 0) || c.writePackets(5, {}, 2);
        c.endOperation("");
    }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(m_o.backend->requestCount(), 0u);
    const std::string log = logText();
    EXPECT_NE(log.find("Cannot save configuration. Busy.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot reset. Busy.\r\n"), std::string::npos) << log;
}

// One failed save, one failure event: a refusal's with its exception code,
// any other failure's without; the saves and the string commit alike.
TEST_F(ScriptedWrite, AFailedSaveIsReportedOnce)
{
    m_clock.setStepPerReadUs(50);
    const std::string commands[] = {addressedPacketsText(">SIM", 5, PacketList{kPacket}),
                                    addressedPacketsText("STRF++", 5, PacketList{kPacket})};
    const struct {
        const char* fault;
        std::function<void()> make;
        bool busy;
        const char* event;
    } cases[] = {
        {"busy", [] {}, true, "!WRITE_FAIL!"},
        {"refused",
         [&] {
             m_o.backend->setResponder([](std::uint8_t, const Bytes& pdu) -> std::optional<Bytes> {
                 return Bytes{static_cast<std::uint8_t>(pdu[0] | 0x80), 4};
             });
         },
         false, "!WRITE_FAIL!4"},
        // Last: the third send rebuilds the transport, which the test one cannot be.
        {"unanswered", [&] { m_o.backend->setSilent(5, true); }, false, "!WRITE_FAIL!"},
    };
    for (const auto& c : cases) {
        c.make();
        for (const std::string& command : commands) {
            const std::size_t before = m_calls->calls().size();
            ASSERT_TRUE(m_o.jobs->run(*m_o.connection, [&](ZelConnection& connection) {
                if (c.busy)
                    connection.beginOperation("load", false);
                connection.executeCommand(command);
                if (c.busy)
                    connection.endOperation("");
            }));
            const std::vector<std::string> calls = m_calls->calls();
            Strings failures;
            for (std::size_t i = before; i < calls.size(); ++i) {
                if (calls[i].starts_with("event !WRITE_FAIL!"))
                    failures.push_back(calls[i].substr(6));
            }
            EXPECT_EQ(failures, Strings{c.event}) << c.fault << " " << command;
        }
    }
}

TEST_F(ScriptedWrite, NoPacketsSucceedAtOnce)
{
    EXPECT_TRUE(write({}));
    EXPECT_EQ(m_o.backend->requestCount(), 0u);
    EXPECT_EQ(m_o.connection->operationInfo().result, "");
}

} // namespace

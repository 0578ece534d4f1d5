// The engine against a real Modbus server: pymodbus (tools/peers) over a
// loopback socket in TCP mode and over a wine COM port in RTU mode. The peer
// holds unit 1 with coils (a % 3 == 0), discrete inputs (a % 2 == 0),
// holding registers (a) and input registers (0x8000 | a) at addresses 0..999.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ZelHost/RxBuffer.h"
#include "ModbusPeerLink.h"
#include "RecordingModbusMaster.h"
#include "support/Peers.h"

using namespace modbustest;

namespace {

using Calls = std::vector<std::string>;

constexpr int kReplyWaitMs = 3000;

class PeerMaster : public RecordingModbusMaster
{
public:
    explicit PeerMaster(ModbusMode mode) : RecordingModbusMaster(mode) {}
    PeerLink* link = nullptr;

protected:
    bool transmit(std::uint16_t transactionId, ByteCursor frame) override
    {
        return RecordingModbusMaster::transmit(transactionId, frame) && link->send(frame);
    }
};

class ModbusPeer : public ::testing::TestWithParam<ModbusMode>
{
protected:
    PeerMaster master{GetParam()};
    std::unique_ptr<PeerLink> link;
    RxBuffer buffer;
    Bytes received; // every byte that arrived, for replies the engine refuses

    void SetUp() override
    {
        if (GetParam() == ModbusMode::Tcp) {
            const int port = testpeers::tcpPort("pymodbus_tcp");
            if (port <= 0)
                GTEST_SKIP() << "the pymodbus_tcp peer is not running";
            link = openTcpPeer(port);
        } else {
            const std::string com = testpeers::readyText("pymodbus_rtu");
            if (com.empty())
                GTEST_SKIP() << "the pymodbus_rtu peer is not running";
            link = openComPeer(com);
        }
        ASSERT_NE(link, nullptr);
        master.link = link.get();
    }

    // Feeds what arrives to the engine until a reply is taken (true) or the
    // time is up, or, with stopAt, until the received bytes contain it.
    bool awaitReply(const std::string& stopAt = {})
    {
        const std::uint32_t before = master.replyCount();
        const ULONGLONG deadline = GetTickCount64() + kReplyWaitMs;
        while (GetTickCount64() < deadline) {
            std::uint8_t chunk[300];
            const std::size_t n = link->receive(chunk, sizeof chunk, 20);
            received.insert(received.end(), chunk, chunk + n);
            buffer.append(chunk, n);
            for (ByteCursor frame = nextFrame(); !frame.empty(); frame = nextFrame())
                master.processReply(frame);
            if (master.replyCount() != before)
                return true;
            if (!stopAt.empty() && std::search(received.begin(), received.end(), stopAt.begin(), stopAt.end()) != received.end())
                return false;
        }
        return false;
    }

    ByteCursor nextFrame()
    {
        return GetParam() == ModbusMode::Tcp ? buffer.takeTcpFrame(true) : buffer.takeRtuFrame(true);
    }

    Calls exchange(int transactionId)
    {
        EXPECT_GE(transactionId, 0);
        EXPECT_TRUE(awaitReply());
        return master.takeCalls();
    }

    // The base of the address range this transport may write, so the two
    // peers' tests never depend on each other.
    std::uint16_t writeBase() const { return GetParam() == ModbusMode::Tcp ? 900 : 950; }
};

std::string line(const char* hook, unsigned address, unsigned value)
{
    return std::string(hook) + " 1 " + std::to_string(address) + " " + std::to_string(value);
}

} // namespace

TEST_P(ModbusPeer, ReadsBitsAndRegisters)
{
    Calls expected{"onReply -1: 01 02 49 02"};
    for (unsigned a = 0; a < 10; ++a)
        expected.push_back(line("onCoil", a, a % 3 == 0));
    expected.push_back("onReplyDone 1 -1 1");
    EXPECT_EQ(exchange(master.readCoils(0, 10)), expected);

    EXPECT_EQ(exchange(master.readDiscreteInputs(1, 3)),
              (Calls{"onReply -1: 02 01 02", line("onDiscreteInput", 1, 0), line("onDiscreteInput", 2, 1),
                     line("onDiscreteInput", 3, 0), "onReplyDone 1 -1 2"}));

    EXPECT_EQ(exchange(master.readHoldingRegisters(10, 3)),
              (Calls{"onReply -1: 03 06 00 0A 00 0B 00 0C", "onHoldingRegisterBlock 1 10: 00 0A 00 0B 00 0C",
                     line("onHoldingRegister", 10, 10), line("onHoldingRegister", 11, 11),
                     line("onHoldingRegister", 12, 12), "onReplyDone 1 -1 3"}));

    EXPECT_EQ(exchange(master.readInputRegisters(20, 2)),
              (Calls{"onReply -1: 04 04 80 14 80 15", line("onInputRegister", 20, 0x8014),
                     line("onInputRegister", 21, 0x8015), "onReplyDone 1 -1 4"}));

    const Calls status = exchange(master.readExceptionStatus());
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].substr(0, 15), "onReply -1: 07 ");
}

TEST_P(ModbusPeer, WritesAreEchoedAndReadBack)
{
    const std::uint16_t base = writeBase();
    EXPECT_EQ(exchange(master.writeSingleCoil(base, true)),
              (Calls{"onReply -1: 05 03 " + hexText(Bytes{static_cast<std::uint8_t>(base & 0xFF)}) + " FF 00",
                     "onReplyDone 1 -1 5"}));
    EXPECT_EQ(exchange(master.writeSingleRegister(base, 0xBEEF)).back(), "onReplyDone 1 -1 6");

    const bool coils[3] = {false, true, true};
    EXPECT_EQ(exchange(master.writeMultipleCoils(base + 1, 3, coils)).back(), "onReplyDone 1 -1 15");
    const std::uint16_t registers[2] = {0x1234, 0xFFFF};
    EXPECT_EQ(exchange(master.writeMultipleRegisters(base + 1, 2, registers)).back(), "onReplyDone 1 -1 16");

    EXPECT_EQ(exchange(master.readCoils(base, 4)),
              (Calls{"onReply -1: 01 01 0D", line("onCoil", base, 1), line("onCoil", base + 1, 0),
                     line("onCoil", base + 2, 1), line("onCoil", base + 3, 1), "onReplyDone 1 -1 1"}));
    const Calls read = exchange(master.readHoldingRegisters(base, 3));
    ASSERT_EQ(read.size(), 6u);
    EXPECT_EQ(read[1], "onHoldingRegisterBlock 1 " + std::to_string(base) + ": BE EF 12 34 FF FF");
}

TEST_P(ModbusPeer, ExceptionRepliesReachOnException)
{
    // Reads past the end of the table are refused with exception 2.
    EXPECT_EQ(exchange(master.readHoldingRegisters(999, 5)), (Calls{"onReply -1: 83 02", "onException 1 -1 131 2"}));
    EXPECT_EQ(master.expectation().function, 3);
    EXPECT_EQ(exchange(master.readInputRegisters(2000, 1)), (Calls{"onReply -1: 84 02", "onException 1 -1 132 2"}));
    // Read device identification with an unknown read code: exception 3.
    const Bytes badReadCode = hexBytes("2B 0E 05 00");
    EXPECT_EQ(exchange(master.sendRawPdu(range(badReadCode))), (Calls{"onReply -1: AB 03", "onException 1 -1 171 3"}));
}

TEST_P(ModbusPeer, DeviceIdentificationIsSentButItsReplyIsNotAccepted)
{
    // The peer answers with its vendor name; function 43 is not among the
    // replies the engine takes, so nothing is counted.
    ASSERT_GE(master.readDeviceIdentification(0), 0);
    EXPECT_FALSE(awaitReply("Tolvek-test"));
    const std::string vendor = "Tolvek-test";
    EXPECT_NE(std::search(received.begin(), received.end(), vendor.begin(), vendor.end()), received.end());
    EXPECT_EQ(master.replyCount(), 0u);
    EXPECT_EQ(master.takeCalls(), Calls{});
}

TEST_P(ModbusPeer, AReplyToAnEarlierRequestIsDropped)
{
    // Two requests back to back: the reply to the first arrives while the
    // second is pending and must not be taken for its answer.
    ASSERT_GE(master.readHoldingRegisters(30, 1), 0);
    ASSERT_GE(master.readInputRegisters(31, 1), 0);
    ASSERT_TRUE(awaitReply());
    EXPECT_EQ(master.takeCalls(), (Calls{"onReply -1: 04 02 80 1F", line("onInputRegister", 31, 0x801F),
                                         "onReplyDone 1 -1 4"}));
    EXPECT_EQ(master.replyCount(), 1u);
    const Bytes firstReply = hexBytes("01 03 02 00 1E");
    EXPECT_NE(std::search(received.begin(), received.end(), firstReply.begin(), firstReply.end()),
              received.end())
        << "the first reply never arrived: " << hexText(received);
}

INSTANTIATE_TEST_SUITE_P(Transports, ModbusPeer, ::testing::Values(ModbusMode::Tcp, ModbusMode::Rtu),
                         [](const ::testing::TestParamInfo<ModbusMode>& info) {
                             return info.param == ModbusMode::Tcp ? "Tcp" : "Rtu";
                         });

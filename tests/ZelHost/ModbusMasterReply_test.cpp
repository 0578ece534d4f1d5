// Replies: checking, matching to the pending request and dispatch to the hooks,
// seen through the recorded hook calls.
#include <gtest/gtest.h>

#include <functional>

#include "RecordingModbusMaster.h"

using namespace modbustest;

namespace {

using Calls = std::vector<std::string>;

// Exercises ModbusMaster::processReply through RecordingModbusMaster, which logs each hook call as
// a string that takeCalls returns and clears. Each test first sends a request, which sets the
// expectation (unit, function and two words), then feeds reply frames and compares the logged
// calls, replyCount and the expectation that is left. A reply that fits is counted and passed to
// onReply before it is decoded. A reply that does not fit the expectation is dropped without being
// counted.
constexpr std::uint8_t kUnit = 5;

// A master in RTU mode at unit 5 with the request of send() pending.
class ModbusMasterReply : public ::testing::Test
{
protected:
    // A new fixture, and so a new master, is built for each test, so counters start at zero.
    RecordingModbusMaster master{ModbusMode::Rtu};

    void SetUp() override { master.setUnitId(kUnit); }

    // Wraps the PDU in an RTU frame with a correct CRC for the given unit and returns what
    // processReply returns.
    bool reply(const std::string& pduHex, std::uint8_t unit = kUnit)
    {
        const Bytes frame = rtuFrame(unit, pduHex);
        return master.processReply(range(frame));
    }

    // The reply must be dropped: not counted, no hook called.
    void expectDropped(const Bytes& frame)
    {
        const std::uint32_t count = master.replyCount();
        EXPECT_FALSE(master.processReply(range(frame))) << hexText(frame);
        EXPECT_EQ(master.replyCount(), count) << hexText(frame);
        EXPECT_EQ(master.takeCalls(), Calls{}) << hexText(frame);
    }
};

// Builds the logged form of a single-bit hook: the hook name, unit 5, address and 0 or 1.
std::string bit(const char* hook, unsigned address, bool value)
{
    return std::string(hook) + " 5 " + std::to_string(address) + " " + (value ? "1" : "0");
}

} // namespace

TEST_F(ModbusMasterReply, CoilsAreDecodedLeastSignificantBitFirst)
{
    master.readCoils(100, 20);
    ASSERT_TRUE(reply("01 03 CD 6B 05"));
    Calls expected{"onReply -1: 01 03 CD 6B 05"};
    const std::uint8_t data[] = {0xCD, 0x6B, 0x05};
    for (unsigned i = 0; i < 20; ++i)
        expected.push_back(bit("onCoil", 100 + i, (data[i / 8] >> (i % 8)) & 1));
    expected.push_back("onReplyDone 5 -1 1");
    EXPECT_EQ(master.takeCalls(), expected);
    EXPECT_EQ(master.replyCount(), 1u);
    // A complete reply clears the function and unit, so a late copy of the same reply is dropped.
    EXPECT_EQ(master.expectation().function, 0);
    EXPECT_EQ(master.expectation().unit, 0);
}

TEST_F(ModbusMasterReply, DiscreteInputAddressesWrapAt16Bits)
{
    master.readDiscreteInputs(0xFFFF, 2);
    ASSERT_TRUE(reply("02 01 02"));
    // Address 0xFFFF + 1 wraps to 0. 0x02 has bit 0 clear for 0xFFFF and bit 1 set for address 0.
    EXPECT_EQ(master.takeCalls(), (Calls{"onReply -1: 02 01 02", bit("onDiscreteInput", 0xFFFF, false),
                                         bit("onDiscreteInput", 0, true), "onReplyDone 5 -1 2"}));
}

TEST_F(ModbusMasterReply, BitsWithWrongByteCountAreRefusedAfterCounting)
{
    master.readCoils(100, 20);
    // Twenty coils need 3 data bytes, so a count of 02 is refused after onReply has already seen
    // it.
    EXPECT_FALSE(reply("01 02 CD 6B"));
    EXPECT_EQ(master.takeCalls(), Calls{"onReply -1: 01 02 CD 6B"});
    EXPECT_EQ(master.replyCount(), 1u);
    // The refused reply leaves function 1 pending for a corrected reply.
    EXPECT_EQ(master.expectation().function, 1);
}

TEST_F(ModbusMasterReply, HoldingRegistersComeAsBlockThenOneByOne)
{
    master.readHoldingRegisters(2000, 2);
    ASSERT_TRUE(reply("03 04 00 0A 01 02"));
    // 00 0A is 10 and 01 02 is 258. The block hook comes before the per-register hooks.
    EXPECT_EQ(master.takeCalls(), (Calls{"onReply -1: 03 04 00 0A 01 02", "onHoldingRegisterBlock 5 2000: 00 0A 01 02",
                                         "onHoldingRegister 5 2000 10", "onHoldingRegister 5 2001 258",
                                         "onReplyDone 5 -1 3"}));
    EXPECT_EQ(master.expectation().function, 0);
    EXPECT_EQ(master.expectation().word1, 2000); // the words stay for the next reply's handler
    EXPECT_EQ(master.expectation().word2, 2);
}

TEST_F(ModbusMasterReply, InputRegistersAndCountMismatch)
{
    master.readInputRegisters(121, 1);
    // One register needs a byte count of 2, so 4 is refused and the next reply is still matched.
    EXPECT_FALSE(reply("04 04 79 05 00 00"));
    ASSERT_TRUE(reply("04 02 79 05"));
    EXPECT_EQ(master.takeCalls(), (Calls{"onReply -1: 04 04 79 05 00 00", "onReply -1: 04 02 79 05",
                                         "onInputRegister 5 121 30981", "onReplyDone 5 -1 4"}));
    EXPECT_EQ(master.replyCount(), 2u);
}

TEST_F(ModbusMasterReply, ExceptionKeepsTheRequestPending)
{
    master.readHoldingRegisters(5017, 1);
    ASSERT_TRUE(reply("83 02"));
    // 0x83 logs as 131 with exception code 2, and there is no onReplyDone.
    EXPECT_EQ(master.takeCalls(), (Calls{"onReply -1: 83 02", "onException 5 -1 131 2"}));
    EXPECT_EQ(master.expectation().function, 3);
    ASSERT_TRUE(reply("03 02 00 07"));
    EXPECT_EQ(master.takeCalls(), (Calls{"onReply -1: 03 02 00 07", "onHoldingRegisterBlock 5 5017: 00 07",
                                         "onHoldingRegister 5 5017 7", "onReplyDone 5 -1 3"}));
    EXPECT_EQ(master.replyCount(), 2u);
}

TEST_F(ModbusMasterReply, WritesAreAcceptedOnlyWithAnExactEcho)
{
    struct Case
    {
        std::function<void(ModbusMaster&)> send;
        const char* badEcho;
        const char* goodEcho;
    };
    const std::uint16_t values[2] = {1, 2};
    const bool coils[3] = {true, true, false};
    const Case cases[] = {
        {[](ModbusMaster& m) { m.writeSingleCoil(0xAC, true); }, "05 00 AC 00 00", "05 00 AC FF 00"},
        {[](ModbusMaster& m) { m.writeSingleRegister(1, 3); }, "06 00 01 00 04", "06 00 01 00 03"},
        {[&](ModbusMaster& m) { m.writeMultipleCoils(0x13, 3, coils); }, "0F 00 14 00 03", "0F 00 13 00 03"},
        {[&](ModbusMaster& m) { m.writeMultipleRegisters(2400, 2, values); }, "10 09 60 00 03", "10 09 60 00 02"},
    };
    for (const Case& tc : cases) {
        tc.send(master);
        // A well-formed echo with a different address, value or quantity is refused, but it still
        // reaches onReply.
        EXPECT_FALSE(reply(tc.badEcho)) << tc.badEcho;
        ASSERT_TRUE(reply(tc.goodEcho)) << tc.goodEcho;
        // The logged function is decimal, so 0F appears as 15.
        const std::string function = std::to_string(hexBytes(tc.goodEcho)[0]);
        EXPECT_EQ(master.takeCalls(), (Calls{std::string("onReply -1: ") + tc.badEcho,
                                             std::string("onReply -1: ") + tc.goodEcho, "onReplyDone 5 -1 " + function}));
    }
}

TEST_F(ModbusMasterReply, DiagnosticsReply)
{
    const Bytes pdu = hexBytes("08 00 00 12 34");
    master.sendRawPdu(range(pdu));
    ASSERT_TRUE(reply("08 00 00 12 34"));
    EXPECT_EQ(master.takeCalls(),
              (Calls{"onReply -1: 08 00 00 12 34", "onDiagnostics 5 0 4660", "onReplyDone 5 -1 8"}));
}

TEST_F(ModbusMasterReply, StatusRepliesAreTakenWithoutCallbacksAndKeepTheRequest)
{
    master.readExceptionStatus();
    ASSERT_TRUE(reply("07 6D"));
    // Status replies leave the request pending, so the expectation still names function 7, and
    // then 17 (0x11).
    EXPECT_EQ(master.expectation().function, 7);
    const Bytes reportServerId = hexBytes("11");
    master.sendRawPdu(range(reportServerId));
    ASSERT_TRUE(reply("11 02 AA BB"));
    EXPECT_EQ(master.expectation().function, 17);
    EXPECT_EQ(master.takeCalls(), (Calls{"onReply -1: 07 6D", "onReply -1: 11 02 AA BB"}));
    EXPECT_EQ(master.replyCount(), 2u);
}

TEST_F(ModbusMasterReply, OnReplyFalseStopsDecoding)
{
    master.readHoldingRegisters(111, 1);
    // onReply returning false makes processReply return false after counting, with no decoding and
    // the request kept.
    master.onReplyResult = false;
    EXPECT_FALSE(reply("03 02 6F 05"));
    EXPECT_EQ(master.takeCalls(), Calls{"onReply -1: 03 02 6F 05"});
    EXPECT_EQ(master.replyCount(), 1u);
    EXPECT_EQ(master.expectation().function, 3);
}

TEST_F(ModbusMasterReply, RepliesToOtherRequestsAreDroppedUncounted)
{
    // With nothing sent the expected function is 0, so even a valid 07 reply does not match.
    expectDropped(rtuFrame(kUnit, "07 00")); // nothing pending yet
    master.readHoldingRegisters(2000, 1);
    expectDropped(rtuFrame(6, "03 02 00 01"));     // another unit
    expectDropped(rtuFrame(6, "83 02"));
    expectDropped(rtuFrame(kUnit, "04 02 00 01")); // another function
    expectDropped(rtuFrame(kUnit, "84 02"));
    Bytes badCrc = rtuFrame(kUnit, "03 02 00 01");
    // Flipping every bit of the last CRC byte keeps the length and breaks the check.
    badCrc.back() ^= 0xFF;
    expectDropped(badCrc);
    expectDropped(rtuFrame(kUnit, "2B 0E 04 01 00 00 01 00 01 41"));
    // Empty input is Incomplete, so it too is dropped.
    expectDropped(Bytes{});

    ASSERT_TRUE(reply("03 02 00 01"));
    master.takeCalls();
    // The same reply again, late: its request has been answered.
    expectDropped(rtuFrame(kUnit, "03 02 00 01"));
    expectDropped(rtuFrame(kUnit, "83 02"));
    EXPECT_EQ(master.replyCount(), 1u);
}

TEST(ModbusMasterTcpReply, TransactionIdMustBeTheLastRequests)
{
    RecordingModbusMaster master(ModbusMode::Tcp);
    master.setUnitId(3);
    // Each send in TCP mode takes the next transaction id, starting at 0.
    master.readHoldingRegisters(10, 1);           // transaction 0
    master.readHoldingRegisters(10, 1);           // transaction 1
    const Bytes late = tcpFrame(0, 3, "03 02 00 2A");
    const Bytes current = tcpFrame(1, 3, "03 02 00 2B");
    Bytes foreignProtocol = current;
    // Byte 2 is the high byte of the protocol id.
    foreignProtocol[2] = 0x80;
    const Bytes foreignUnit = tcpFrame(1, 4, "03 02 00 2B");
    for (const Bytes& frame : {late, foreignProtocol, foreignUnit})
        EXPECT_FALSE(master.processReply(range(frame))) << hexText(frame);
    // A stale id, a non-zero protocol or another unit all fail the match, so none is counted.
    EXPECT_EQ(master.replyCount(), 0u);
    EXPECT_EQ(master.takeCalls(), Calls{});

    ASSERT_TRUE(master.processReply(range(current)));
    EXPECT_EQ(master.takeCalls(), (Calls{"onReply -1: 03 02 00 2B", "onHoldingRegisterBlock 3 10: 00 2B",
                                         "onHoldingRegister 3 10 43", "onReplyDone 3 -1 3"}));

    master.readInputRegisters(1, 1);              // transaction 2
    // 0x84 logs as 132 and code 0x0B as 11.
    ASSERT_TRUE(master.processReply(range(tcpFrame(2, 3, "84 0B"))));
    EXPECT_EQ(master.takeCalls(), (Calls{"onReply -1: 84 0B", "onException 3 -1 132 11"}));
}

TEST(ModbusMasterPduReply, BarePduTakesTheConfiguredUnit)
{
    RecordingModbusMaster master(ModbusMode::Pdu);
    master.setUnitId(87);
    master.readInputRegisters(112, 1);
    const Bytes frame = hexBytes("04 02 00 80 FF FF"); // bytes behind the PDU are ignored
    ASSERT_TRUE(master.processReply(range(frame)));
    // A bare PDU has no unit byte, so the hooks report the unit set with setUnitId (87).
    EXPECT_EQ(master.takeCalls(),
              (Calls{"onReply -1: 04 02 00 80", "onInputRegister 87 112 128", "onReplyDone 87 -1 4"}));
}

TEST(ModbusMasterFrameCheck, IsCompleteFrameFollowsTheMode)
{
    const Bytes pdu = hexBytes("03 02 00 05");
    const Bytes rtu = rtuFrame(1, pdu);
    const Bytes tcp = tcpFrame(0, 1, pdu);
    ModbusMaster master(ModbusMode::Pdu);
    // The check follows the current mode only. An RTU frame read as MBAP, or the other way round,
    // is not complete.
    EXPECT_TRUE(master.isCompleteFrame(range(pdu)));
    EXPECT_FALSE(master.isCompleteFrame(range(hexBytes("03 02 00"))));
    master.setMode(ModbusMode::Rtu);
    EXPECT_TRUE(master.isCompleteFrame(range(rtu)));
    EXPECT_FALSE(master.isCompleteFrame(range(tcp)));
    master.setMode(ModbusMode::Tcp);
    EXPECT_TRUE(master.isCompleteFrame(range(tcp)));
    EXPECT_FALSE(master.isCompleteFrame(range(rtu)));
    // Checking a frame does not count it as a reply.
    EXPECT_EQ(master.replyCount(), 0u);
}

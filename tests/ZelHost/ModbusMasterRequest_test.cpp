// Requests: the PDU of every builder, framed byte for byte in each mode, and
// the bookkeeping around a send.
#include <gtest/gtest.h>

#include <functional>

#include "RecordingModbusMaster.h"

using namespace modbustest;

namespace {

// Checks, for every request builder and each of the three modes, the bare PDU passed to onRequest
// and the framed bytes passed to transmit. It also checks the bookkeeping a send leaves behind:
// the return value, which is the transaction counter before the send; the counter itself; the
// expectation built from the PDU; and what a refused or oversized send leaves unchanged. Each
// BuilderCase row holds a name, a call that builds one request, its expected PDU in hex and the
// RTU CRC bytes for unit 0x11.
struct BuilderCase
{
    const char* name;
    std::function<int(ModbusMaster&)> build;
    const char* pdu;
    const char* rtuCrc; // for unit 0x11
};

// Packed least significant bit first, these ten coils give 0xCD (1 + 4 + 8 + 64 + 128) and then
// 0x01.
const bool kTenCoils[10] = {true, false, true, true, false, false, true, true, true, false};
const std::uint16_t kTwoRegisters[2] = {0x000A, 0x0102};
const Bytes kReportServerId = hexBytes("11");

// Each CRC is written low byte first. For example, 11 03 00 6B 00 03 has CRC 0x8776, which is
// written as "76 87".
const BuilderCase kBuilders[] = {
    {"readCoils", [](ModbusMaster& m) { return m.readCoils(0x13, 0x25); }, "01 00 13 00 25", "0E 84"},
    {"readDiscreteInputs", [](ModbusMaster& m) { return m.readDiscreteInputs(0xC4, 0x16); }, "02 00 C4 00 16", "BA A9"},
    {"readHoldingRegisters", [](ModbusMaster& m) { return m.readHoldingRegisters(0x6B, 3); }, "03 00 6B 00 03", "76 87"},
    {"readInputRegisters", [](ModbusMaster& m) { return m.readInputRegisters(8, 1); }, "04 00 08 00 01", "B2 98"},
    {"writeSingleCoil on", [](ModbusMaster& m) { return m.writeSingleCoil(0xAC, true); }, "05 00 AC FF 00", "4E 8B"},
    {"writeSingleCoil off", [](ModbusMaster& m) { return m.writeSingleCoil(0xAC, false); }, "05 00 AC 00 00", "0F 7B"},
    {"writeSingleRegister", [](ModbusMaster& m) { return m.writeSingleRegister(1, 3); }, "06 00 01 00 03", "9A 9B"},
    {"readExceptionStatus", [](ModbusMaster& m) { return m.readExceptionStatus(); }, "07", "4C 22"},
    {"writeMultipleCoils", [](ModbusMaster& m) { return m.writeMultipleCoils(0x13, 10, kTenCoils); },
     "0F 00 13 00 0A 02 CD 01", "BF 0B"},
    {"writeMultipleRegisters", [](ModbusMaster& m) { return m.writeMultipleRegisters(1, 2, kTwoRegisters); },
     "10 00 01 00 02 04 00 0A 01 02", "C6 F0"},
    {"readDeviceIdentification", [](ModbusMaster& m) { return m.readDeviceIdentification(1); }, "2B 0E 04 01", "73 24"},
    {"sendRawPdu", [](ModbusMaster& m) { return m.sendRawPdu(range(kReportServerId)); }, "11", "CD EC"},
};

// Expected MBAP frame for unit 0x11 in hex text.
std::string mbapFor(const char* pdu, std::uint16_t transactionId)
{
    return hexText(tcpFrame(transactionId, 0x11, pdu));
}

} // namespace

TEST(ModbusMasterRequest, EveryBuilderInEveryMode)
{
    for (const BuilderCase& tc : kBuilders) {
        const std::string pdu = tc.pdu;
        const struct
        {
            ModbusMode mode;
            std::string frame;
        } modes[] = {
            {ModbusMode::Pdu, pdu},
            {ModbusMode::Rtu, "11 " + pdu + " " + tc.rtuCrc},
            {ModbusMode::Tcp, mbapFor(tc.pdu, 0)},
        };
        for (const auto& m : modes) {
            RecordingModbusMaster master(m.mode);
            master.setUnitId(0x11);
            master.recordRequests = true;
            // A new master's first send returns 0.
            ASSERT_EQ(tc.build(master), 0) << tc.name;
            // onRequest always sees the bare PDU, and only the transmitted frame differs by mode.
            EXPECT_EQ(master.takeCalls(), (std::vector<std::string>{"onRequest 0: " + pdu, "transmit 0: " + m.frame}))
                << tc.name << " mode " << static_cast<int>(m.mode);
            EXPECT_EQ(master.transactionCounter(), 1u);
            EXPECT_EQ(master.expectation().unit, 0x11);
            // The expected function is the first PDU byte.
            EXPECT_EQ(master.expectation().function, hexBytes(pdu)[0]);
        }
    }
}

TEST(ModbusMasterRequest, RtuReadOfTenRegistersAtUnitOne)
{
    RecordingModbusMaster master(ModbusMode::Rtu);
    // No unit is set, so the frame uses unit 1.
    master.readHoldingRegisters(0, 10);
    ASSERT_EQ(master.sentFrames.size(), 1u);
    EXPECT_EQ(hexText(master.sentFrames[0]), "01 03 00 00 00 0A C5 CD");
}

TEST(ModbusMasterRequest, TcpTransactionIdsCountAndWrapAt65536)
{
    RecordingModbusMaster master(ModbusMode::Tcp);
    for (unsigned i = 0; i < 65536; ++i)
        ASSERT_EQ(master.readExceptionStatus(), static_cast<int>(i));
    // Transaction 0001, protocol 0000, length 0002 (unit plus PDU), unit 01 and function 07.
    EXPECT_EQ(hexText(master.sentFrames[1]), "00 01 00 00 00 02 01 07");
    EXPECT_EQ(hexText(master.sentFrames[0x1234]), "12 34 00 00 00 02 01 07");
    EXPECT_EQ(hexText(master.sentFrames[65535]), "FF FF 00 00 00 02 01 07");
    // After 65536 sends the counter wraps, and the next send again returns 0 and carries id 0000.
    EXPECT_EQ(master.readHoldingRegisters(0, 1), 0);
    EXPECT_EQ(hexText(master.sentFrames.back()), "00 00 00 00 00 06 01 03 00 00 00 01");
}

TEST(ModbusMasterRequest, ExpectationWordsFromThePdu)
{
    RecordingModbusMaster master(ModbusMode::Rtu);
    master.setUnitId(9);
    master.writeSingleRegister(0x1234, 0xBEEF);
    // For a write the words are the address and the value, read from PDU bytes 1 to 4.
    EXPECT_EQ(master.expectation().word1, 0x1234);
    EXPECT_EQ(master.expectation().word2, 0xBEEF);
    // A PDU too short for a word leaves that word as it was.
    const Bytes shortPdu = hexBytes("08 00 04 AA");
    master.sendRawPdu(range(shortPdu));
    EXPECT_EQ(master.expectation().function, 8);
    // word1 comes from bytes 1 and 2, while word2 would need bytes 3 and 4 and only AA is there.
    EXPECT_EQ(master.expectation().word1, 0x0004);
    EXPECT_EQ(master.expectation().word2, 0xBEEF);
}

TEST(ModbusMasterRequest, RefusedSendChangesNothing)
{
    // The send is refused once by onRequest and once by transmit. Either way, nothing is sent and
    // nothing changes.
    for (bool refuseInOnRequest : {true, false}) {
        RecordingModbusMaster master(ModbusMode::Tcp);
        master.readHoldingRegisters(100, 2);
        master.onRequestResult = !refuseInOnRequest;
        master.transmitResult = refuseInOnRequest;
        master.sentFrames.clear();
        // A refused send returns -1 and keeps the counter at 1 and the earlier read's expectation.
        EXPECT_EQ(master.writeSingleRegister(7, 8), -1);
        EXPECT_EQ(master.sentFrames.size(), 0u);
        EXPECT_EQ(master.transactionCounter(), 1u);
        EXPECT_EQ(master.expectation().function, 3);
        EXPECT_EQ(master.expectation().word1, 100);
        EXPECT_EQ(master.expectation().word2, 2);
    }
    ModbusMaster bare(ModbusMode::Rtu); // the base class has no transport
    EXPECT_EQ(bare.readExceptionStatus(), -1);
}

TEST(ModbusMasterRequest, RawPduLimits)
{
    RecordingModbusMaster master(ModbusMode::Rtu);
    master.readExceptionStatus();
    Bytes pdu(254, 0x41);
    // A 254-byte PDU is too long and an empty one is refused. Neither changes the PDU held in the
    // ADU.
    EXPECT_EQ(master.sendRawPdu(range(pdu)), -1);
    EXPECT_EQ(hexText(master.adu().pdu()), "07");
    EXPECT_EQ(master.sendRawPdu(ByteCursor()), -1);
    EXPECT_EQ(hexText(master.adu().pdu()), "07");
    pdu.pop_back();
    // 253 bytes are accepted, and the send returns 1 because it is the second send.
    EXPECT_EQ(master.sendRawPdu(range(pdu)), 1);
    ASSERT_EQ(master.sentFrames.size(), 2u);
    EXPECT_EQ(master.sentFrames[1].size(), 1 + 253 + 2u);
    EXPECT_EQ(Bytes(master.sentFrames[1].begin() + 1, master.sentFrames[1].end() - 2), pdu);
}

TEST(ModbusMasterRequest, MultipleWritesThatDoNotFitAreRefused)
{
    RecordingModbusMaster master(ModbusMode::Rtu);
    std::vector<std::uint16_t> registers(124, 0x1234);
    bool coils[1977] = {};
    coils[1975] = true;
    // 124 registers need 6 header bytes plus 248 data bytes, which is 254, one more than the 253
    // accepted. 1977 coils need 248 data bytes, which is also 254.
    EXPECT_EQ(master.writeMultipleRegisters(0, 124, registers.data()), -1);
    EXPECT_EQ(master.writeMultipleCoils(0, 1977, coils), -1);
    EXPECT_TRUE(master.sentFrames.empty());

    ASSERT_EQ(master.writeMultipleRegisters(0, 123, registers.data()), 0);
    // 123 registers: 6 + 246 = 252 bytes, with byte count 246 at index 5.
    EXPECT_EQ(master.adu().pduLength(), 252u);
    EXPECT_EQ(master.adu().pdu().cur[5], 246);
    ASSERT_EQ(master.writeMultipleCoils(0, 1976, coils), 1);
    EXPECT_EQ(master.adu().pduLength(), 253u);
    // Quantity 0x07B8 is 1976 and byte count 0xF7 is 247.
    EXPECT_EQ(hexText(ByteCursor(master.adu().pdu().cur, 6)), "0F 00 00 07 B8 F7");
    // Coil 1975 is bit 7 of data byte 246, which is PDU byte 6 + 246 = 252.
    EXPECT_EQ(master.adu().pdu().cur[252], 0x80); // coil 1975: last bit of the last byte
    EXPECT_EQ(master.sentFrames.back().size(), 1 + 253 + 2u);
}

TEST(ModbusMasterRequest, ChangingTheModeResetsTheCounters)
{
    RecordingModbusMaster master(ModbusMode::Tcp);
    master.readHoldingRegisters(0, 1);
    // Setting the mode it already has keeps the counter and the expectation.
    master.setMode(ModbusMode::Tcp);
    EXPECT_EQ(master.transactionCounter(), 1u);
    EXPECT_EQ(master.expectation().function, 3);
    master.setMode(ModbusMode::Rtu);
    EXPECT_EQ(master.mode(), ModbusMode::Rtu);
    EXPECT_EQ(master.transactionCounter(), 0u);
    EXPECT_EQ(master.expectation().function, 0);
    EXPECT_EQ(master.expectation().unit, 0);
    // The master was never given a unit, and unitId reads 1 after the change.
    EXPECT_EQ(master.unitId(), 1);
}

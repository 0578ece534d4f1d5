// The simulated controller answers as the device host expects: header
// reads, checked block writes, log pages, split replies and restarts.
#include <gtest/gtest.h>

#include <memory>

#include "SimTestFrames.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimConnectionBackend.h"

namespace {

constexpr std::uint8_t kUnit = DeviceFixture::kAddress;

// The firmware's check word, worked out here on its own: the seed XORed
// with each big-endian word of the data.
std::uint16_t expectedCheckWord(const Bytes& data)
{
    // For data of odd length, the last byte is left out, because the loop stops while a whole word
    // remains. For example, data {0x01, 0x02} gives 0x3C5A ^ 0x0102 = 0x3D58.
    std::uint16_t check = 0x3C5A;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        check ^= static_cast<std::uint16_t>(data[i] << 8 | data[i + 1]);
    return check;
}

class SimBusTest : public ::testing::Test
{
protected:
    // gtest builds a new fixture for each test, so every test starts with the fixture device on a
    // fresh bus at 1000 ms.
    void SetUp() override { bus->addDevice(DeviceFixture::spec()); }

    // The reply bytes that are due now, concatenated.
    Bytes exchange(const Bytes& pdu)
    {
        Bytes out;
        // A piece that is due later would still be appended here and fail the expectation, so the
        // split-reply test goes through the backend instead.
        for (const SimReplyPiece& piece : bus->handleFrame(ModbusMode::Rtu, rtuRequest(kUnit, pdu))) {
            EXPECT_LE(piece.dueMs, nowMs);
            out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        }
        return out;
    }

    Bytes header() { return DeviceFixture::blocks().at(2000); }

    std::int64_t nowMs = 1000;
    // The bus reads its clock through this lambda, so tests move simulated time only by changing
    // nowMs.
    std::shared_ptr<SimBus> bus = std::make_shared<SimBus>([this] { return nowMs; });
};

TEST_F(SimBusTest, HeaderReadGivesTheFixtureHeader)
{
    // The 14 registers are the 28 bytes of the fixture header.
    EXPECT_EQ(exchange(readHoldingPdu(2000, 14)), rtuReply(kUnit, readReplyPdu(header())));
    // Every block of the fixture reaches the device memory.
    bus->withDevice(kUnit, [](SimDevice& d) {
        for (const auto& [reg, bytes] : DeviceFixture::blocks())
            EXPECT_EQ(d.block(reg), bytes) << "block " << reg;
    });
}

TEST_F(SimBusTest, BlockWriteWithWrongCheckWordIsRefusedAndAGoodOneIsReadBack)
{
    Bytes renamed = header();
    // Byte 12 is the first byte of the name in the header, so this block differs from the stored
    // one.
    renamed[12] = 'X';
    const std::uint16_t check = expectedCheckWord(renamed);

    // With one bit of the check word flipped, the write is refused with exception 3 (0x10 | 0x80),
    // and the read after it still shows the old header.
    EXPECT_EQ(exchange(blockWritePdu(2000, check ^ 0x0100, renamed)), rtuReply(kUnit, {0x90, 0x03}));
    EXPECT_EQ(exchange(readHoldingPdu(2000, 14)), rtuReply(kUnit, readReplyPdu(header())));

    // A wrong length word is refused as well.
    Bytes wrongLength = blockWritePdu(2000, check, renamed);
    // Byte 9 of the PDU is the low byte of the length word, which blockWritePdu sets to 28 here.
    wrongLength[9] = 26;
    EXPECT_EQ(exchange(wrongLength), rtuReply(kUnit, {0x90, 0x03}));

    // The acknowledgement echoes start 0x07D0 (2000) and 0x10 registers: 14 data words plus the
    // check word and the length word.
    EXPECT_EQ(exchange(blockWritePdu(2000, check, renamed)), rtuReply(kUnit, {0x10, 0x07, 0xD0, 0x00, 0x10}));
    EXPECT_EQ(exchange(readHoldingPdu(2000, 14)), rtuReply(kUnit, readReplyPdu(renamed)));
}

TEST_F(SimBusTest, LogPagesHoldTheNewestRecordFirst)
{
    const auto& records = DeviceFixture::logRecords();
    // Page p, at register 8000 + p, holds the p-th newest record, with the unit address and a zero
    // byte before it.
    for (std::size_t page = 1; page <= records.size(); ++page) {
        Bytes data = {kUnit, 0};
        const SimLogRecord& r = records[records.size() - page];
        data.insert(data.end(), r.begin(), r.end());
        EXPECT_EQ(exchange(readHoldingPdu(static_cast<std::uint16_t>(8000 + page), 9)),
                  rtuReply(kUnit, readReplyPdu(data)))
            << "page " << page;
    }
    // The page one past the oldest record is refused with exception 2 for function 3.
    EXPECT_EQ(exchange(readHoldingPdu(static_cast<std::uint16_t>(8000 + records.size() + 1), 9)),
              rtuReply(kUnit, {0x83, 0x02}));
}

TEST_F(SimBusTest, SplitReplyReachesTheBackendInTwoPieces)
{
    SimFaults faults;
    // The first 5 reply bytes are due at once, and the rest 30 ms later.
    faults.splitAt = 5;
    faults.splitGapMs = 30;
    bus->setFaults(kUnit, faults);
    SimConnectionBackend backend(bus);
    ASSERT_TRUE(backend.open());

    const Bytes request = rtuRequest(kUnit, readHoldingPdu(2000, 14));
    ASSERT_TRUE(backend.send(ByteCursor(request.data(), request.size())));
    // receive(0) reports the first piece, but 5 bytes are no whole frame, so nextFrame is still
    // empty.
    EXPECT_TRUE(backend.receive(0));
    EXPECT_TRUE(backend.nextFrame().empty());
    EXPECT_EQ(backend.rxBuffer().length(), 5);

    // At 29 ms the remainder is not yet due; it becomes due exactly at 30 ms.
    nowMs += 29;
    EXPECT_FALSE(backend.receive(0));
    nowMs += 1;
    EXPECT_TRUE(backend.receive(0));
    const ByteCursor frame = backend.nextFrame();
    EXPECT_EQ(Bytes(frame.cur, frame.end), rtuReply(kUnit, readReplyPdu(header())));
}

TEST_F(SimBusTest, ResetCommandRestartsTheDeviceThroughItsConsole)
{
    bus->setTiming(SimTiming{100, 1000});
    const Bytes reset = {'R', 'E', 'S', 'E', 'T', '.'};
    // Register 4800 (0x12C0) takes the command text. The acknowledgement counts 5 registers: 3 for
    // the six bytes, plus the check word and the length word.
    EXPECT_EQ(exchange(blockWritePdu(4800, expectedCheckWord(reset), reset)),
              rtuReply(kUnit, {0x10, 0x12, 0xC0, 0x00, 0x05}));
    // While the device restarts, the bus gives no reply pieces at all.
    EXPECT_EQ(exchange(readHoldingPdu(2000, 14)), Bytes()) << "silent while restarting";

    // With this timing the prompt appears once 100 ms of simulated time have passed.
    nowMs += 100;
    EXPECT_EQ(bus->takeConsoleOutput(), "[[WAIT INPUT]]\r\n");
    const Bytes command = {'R', 'F', 'A', 'C', 'T', '\n'};
    bus->consoleInput(command);
    EXPECT_EQ(bus->takeConsoleOutput(), "[[RUN]]\r\n");
    EXPECT_EQ(exchange(readHoldingPdu(2000, 14)), rtuReply(kUnit, readReplyPdu(header())));
}

} // namespace

// The device image filled from the simulated controller over real Modbus
// transactions: requests framed by the engine, answered by the simulator,
// replies checked and dispatched by the engine and filed into the image.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ZelHost/BlockFiling.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/ModbusMaster.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelLogCollector.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A Modbus client that files what it reads into one device image, the way
// the connection does: function-3 replies by their start register, input
// registers into the cache.
class ImageReader : public ModbusMaster
{
public:
    // The unit id is the image's Modbus address, so requests address that simulated device.
    ImageReader(std::shared_ptr<SimBus> bus, ZelEndpointBackend& image)
        : ModbusMaster(ModbusMode::Rtu), m_bus(std::move(bus)), m_image(image)
    {
        setUnitId(image.m_modbusAddress);
    }

    // One transaction; the filing of its reply, or nothing when no reply
    // was taken.
    std::vector<BlockFiling> readHolding(std::uint16_t start, std::uint16_t count)
    {
        // Cleared before each transaction, so one that files nothing returns an empty list; the
        // moved-from vector is cleared again on the next call.
        m_filings.clear();
        transact(readHoldingRegisters(start, count));
        return std::move(m_filings);
    }

    bool readInputs(std::uint16_t start, std::uint16_t count) { return transact(readInputRegisters(start, count)); }

protected:
    // Nothing is sent anywhere: the simulator answers the frame directly, and its reply pieces are
    // joined into one buffer for processReply to parse.
    bool transmit(std::uint16_t, ByteCursor frame) override
    {
        m_reply.clear();
        for (const SimReplyPiece& piece : m_bus->handleFrame(mode(), std::span(frame.cur, frame.size())))
            m_reply.insert(m_reply.end(), piece.bytes.begin(), piece.bytes.end());
        return true;
    }

    void onHoldingRegisterBlock(std::uint8_t unit, std::uint16_t start, ByteCursor data) override
    {
        // Blocks from any other unit are not filed.
        if (unit == m_image.m_modbusAddress)
            m_filings.push_back(fileHoldingBlock(m_image, start, data));
    }

    void onInputRegister(std::uint8_t unit, std::uint16_t address, std::uint16_t value) override
    {
        if (unit == m_image.m_modbusAddress)
            m_image.storeRegister(RegisterKind::InputRegister, address, value, 1000);
    }

private:
    bool transact(int sent)
    {
        // A negative result means no request was framed, so no reply is parsed; otherwise
        // processReply reads what transmit collected.
        return sent >= 0 && processReply(ByteCursor(m_reply.data(), m_reply.size()));
    }

    std::shared_ptr<SimBus> m_bus;
    ZelEndpointBackend& m_image;
    Bytes m_reply;
    std::vector<BlockFiling> m_filings;
};

std::string eventOf(const std::vector<BlockFiling>& filings)
{
    // Empty when there is not exactly one filing or the filing has no event.
    if (filings.size() != 1 || filings[0].event == nullptr)
        return "";
    const BlockFiling& f = filings[0];
    // Example: event "+INPUT" with index 3 gives "+INPUT#3"; without an index, only the event.
    return f.index == BlockFiling::kNoIndex ? f.event : std::string(f.event) + "#" + std::to_string(f.index);
}

// The image's copy of the block that starts at reg.
Bytes imageBlock(const ZelEndpointBackend& e, std::uint16_t reg)
{
    // Copies a block's bytes into a vector so that they compare directly with the fixture's bytes.
    auto bytes = [](const auto& block) { return Bytes(block.bytes().begin(), block.bytes().end()); };
    switch (reg) {
    case HdrBlock::kRegister: return bytes(e.m_header);
    case GenBlock::kRegister: return bytes(e.m_general);
    case TcpBlock::kRegister: return bytes(e.m_ethernet);
    case HwareBlock::kRegister: return bytes(e.m_hardware);
    case ApproxBlock::kRegister: return bytes(e.m_approximation);
    case FactBlock::kRegister: return bytes(e.m_factory);
    case SrvBlock::kRegister: return bytes(e.m_servers);
    case SecBlock::kRegister: return bytes(e.m_security);
    case SimBlock::kRegister: return bytes(e.m_sim);
    default: break;
    }
    // Input configuration blocks take one register each from kFirstRegister on, so the offset
    // picks the slot: kFirstRegister + 2 gives m_inputs[2].
    if (reg >= InCfgBlock::kFirstRegister && reg < InCfgBlock::kFirstRegister + ZelEndpointBackend::kInputCount)
        return bytes(e.m_inputs[reg - InCfgBlock::kFirstRegister]);
    if (reg >= AlgCfgBlock::kFirstRegister && reg < AlgCfgBlock::kFirstRegister + ZelEndpointBackend::kAlgorithmCount)
        return bytes(e.m_algorithms[reg - AlgCfgBlock::kFirstRegister]);
    // An unknown register gives no bytes, so the comparison with the fixture fails visibly.
    return {};
}

class DeviceImageFromSimulator : public ::testing::Test
{
protected:
    // Each test starts with the fixture device on the bus.
    void SetUp() override { m_bus->addDevice(DeviceFixture::spec()); }

    // Declared before m_bus, since members start in declaration order and the bus clock reads this
    // value at each call.
    std::int64_t m_nowMs = 1000;
    std::shared_ptr<SimBus> m_bus = std::make_shared<SimBus>([this] { return m_nowMs; });
    ZelEndpointBackend m_image{1, DeviceFixture::kAddress};
    // Declared after m_bus and m_image because its constructor reads the image's Modbus address
    // and keeps a reference to the image.
    ImageReader m_reader{m_bus, m_image};
};

} // namespace

TEST_F(DeviceImageFromSimulator, EveryBlockLandsInItsPlace)
{
    for (const auto& [reg, bytes] : DeviceFixture::blocks()) {
        SCOPED_TRACE("block " + std::to_string(reg));
        std::vector<BlockFiling> filings =
            m_reader.readHolding(reg, static_cast<std::uint16_t>((bytes.size() + 1) / 2));
        ASSERT_EQ(filings.size(), 1u);
        EXPECT_NE(filings[0].event, nullptr);
        EXPECT_EQ(imageBlock(m_image, reg), bytes);
    }
    EXPECT_EQ(m_image.m_header.serial(), DeviceFixture::kSerial);
    // One read starting inside the input configuration blocks is filed as that one input, with its
    // slot as the index.
    EXPECT_EQ(eventOf(m_reader.readHolding(2803, 5)), "+INPUT#3");

    EXPECT_EQ(eventOf(m_reader.readHolding(1, 3)), "+RTC");
    const auto& c = DeviceFixture::kClock;
    EXPECT_EQ(m_image.m_clock, RtcBlock(c[0], c[1], c[2], c[3], c[4], c[5]));
    EXPECT_FALSE(m_image.m_clockStopped);
    // m_nowMs has not moved, so the simulator reports the same time again and the image marks the
    // clock as stopped.
    m_reader.readHolding(1, 3);
    EXPECT_TRUE(m_image.m_clockStopped) << "the simulated clock stands still";
}

TEST_F(DeviceImageFromSimulator, StringsAreCheckedAndDecoded)
{
    for (const DeviceFixture::DeviceString& s : DeviceFixture::strings()) {
        SCOPED_TRACE("string " + std::to_string(s.id));
        DeviceStringSlot slot = deviceStringSlot(s.id);
        ASSERT_TRUE(slot.exists);
        // Each string has its own register after kFirstStringRegister, read as byteSize / 2
        // registers.
        EXPECT_EQ(eventOf(m_reader.readHolding(static_cast<std::uint16_t>(kFirstStringRegister + s.id), slot.byteSize / 2)),
                  "+STR#" + std::to_string(s.id));
        EXPECT_EQ(m_image.m_strings.at(s.id), s.text);
    }
}

TEST_F(DeviceImageFromSimulator, ALogPageReachesTheCollector)
{
    auto collector = std::make_shared<ZelLogCollector>(DeviceFixture::kAddress);
    m_image.m_logCollector = collector;
    // The fetch starts before any log page is read, so the collector is ready to take the records.
    collector->startFetch();
    // Page 1 holds the newest record.
    EXPECT_EQ(eventOf(m_reader.readHolding(8001, 9)), "+LOG#3");
    EXPECT_EQ(eventOf(m_reader.readHolding(8003, 9)), "+LOG#1");
    // The collector gives records newest first, whatever order the pages arrived in.
    std::vector<DeviceLogRecord> records = collector->records(0, 10);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].sequence(), 3);
    EXPECT_EQ(records[1].sequence(), 1);
}

TEST_F(DeviceImageFromSimulator, LiveValuesFillTheRegisterCache)
{
    // Eight registers from 201 are read, but only 202 to 208 are compared with the fixture.
    ASSERT_TRUE(m_reader.readInputs(201, 8));
    const RegisterCache& cache = m_image.registerCache(RegisterKind::InputRegister);
    for (std::uint16_t reg = 202; reg <= 208; ++reg)
        EXPECT_EQ(cache.at(reg).value, DeviceFixture::inputRegisters().at(reg)) << reg;
}

// Configuration reads, string reads and device-memory reads against the
// simulator.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimConnectionFixture.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

class Reads : public SimConnectionFixture
{
protected:
    // The fixture device at address, known to the connection with its header
    // read.
    SimOpened openWithDevice(std::uint8_t address)
    {
        addSimDevice(address);
        SimOpened o = openSim();
        if (o.connection && run(o, {addressedText("ADD_EP", address), "LOAD"})) {
            o.backend->takeRequests();
            events(*o.connection);
        }
        return o;
    }
};

std::string readRequest(std::uint8_t unit, std::uint16_t start, std::uint16_t registers)
{
    const std::uint8_t pdu[] = {static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start),
                                static_cast<std::uint8_t>(registers >> 8), static_cast<std::uint8_t>(registers)};
    std::string text = std::to_string(unit) + ": 03";
    for (std::uint8_t b : pdu)
        text += " " + hexBytes(&b, 1);
    return text;
}

template <typename Block>
std::vector<std::uint8_t> bytesOf(const Block& block)
{
    return std::vector<std::uint8_t>(block.bytes().begin(), block.bytes().end());
}

} // namespace

// The fixture device (model "ЗЕЛ Р51": 9 inputs, 20 rules, servers, SIM and
// security blocks) reports input 8 as not configured: that is its answer, so
// it is read once like every other block, in table order, and a second read
// finds nothing missing.
TEST_F(Reads, ConfigurationReadTakesWhatTheImageLacksInTableOrder)
{
    SimOpened o = openWithDevice(21);
    ASSERT_TRUE(o.connection);

    ASSERT_TRUE(run(o, {"?CONFIGS@21#1"}));
    EXPECT_TRUE(o.backend->takeRequests().empty());

    ASSERT_TRUE(run(o, {"?CONFIGS@21#4095"}));
    std::vector<std::string> expected = {
        readRequest(21, 2200, 3), readRequest(21, 2600, 5), readRequest(21, 2400, 13), readRequest(21, 1, 3),
        readRequest(21, 4000, 20), readRequest(21, 4200, 32), readRequest(21, 3800, 10),
    };
    for (int i = 0; i < 9; ++i)
        expected.push_back(readRequest(21, static_cast<std::uint16_t>(2800 + i), 5));
    for (int i = 0; i < 20; ++i)
        expected.push_back(readRequest(21, static_cast<std::uint16_t>(3000 + i), 8));
    expected.push_back(readRequest(21, 3600, 32));
    expected.push_back(readRequest(21, 1800, 6));
    EXPECT_EQ(o.backend->takeRequests(), expected);

    std::vector<std::string> posted = events(*o.connection);
    for (const char* event : {"+CFG@21", "+HW@21", "+TCP@21", "+RTC@21", "+SRV@21", "+SIM@21", "+FACT@21", "+INPUT@21",
                              "+INPUT@21#0", "+INPUT@21#8", "+ALGO@21#0", "+ALGO@21#19", "+APPROX@21", "+SECURITY@21"})
        EXPECT_NE(std::find(posted.begin(), posted.end(), event), posted.end()) << event;

    ZelEndpoint device(o.connection->endpointIdByAddress(21));
    const auto blocks = DeviceFixture::blocks(21);
    EXPECT_EQ(bytesOf(device.generalConfig()), blocks.at(2200));
    EXPECT_EQ(bytesOf(device.servers()), blocks.at(4000));
    EXPECT_EQ(bytesOf(device.security()), blocks.at(1800));
    EXPECT_EQ(bytesOf(device.algorithm(1)), blocks.at(3001));

    ASSERT_TRUE(run(o, {"?CONFIGS@0#4095"}));
    EXPECT_TRUE(o.backend->takeRequests().empty());
    const std::string log = logText();
    EXPECT_NE(log.find("[[READ]] fff"), std::string::npos);
    EXPECT_NE(log.find("[[READ]] 1\r\n"), std::string::npos);
    EXPECT_EQ(o.connection->operationInfo().name, "");
}

// A block the image holds but no longer takes for the device's (a write of
// it failed) is read again, whatever its bytes; the header too.
TEST_F(Reads, ABlockMadeUnreadIsReadAgainWhateverItHolds)
{
    SimOpened o = openWithDevice(21);
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {"?CONFIGS@21#2"}));
    o.backend->takeRequests();
    {
        std::lock_guard<std::recursive_mutex> lock(o.connection->mutex());
        const std::shared_ptr<ZelEndpointBackend> endpoint = o.connection->endpointByAddress(21);
        endpoint->markBlockUnread(2200);
        endpoint->markBlockUnread(2000);
    }
    ASSERT_TRUE(run(o, {"?CONFIGS@21#3"}));
    EXPECT_EQ(o.backend->takeRequests(), (std::vector<std::string>{readRequest(21, 2000, 14), readRequest(21, 2200, 3)}));
    const ZelEndpoint device(o.connection->endpointIdByAddress(21));
    EXPECT_TRUE(device.isBlockRead(2000));
    EXPECT_TRUE(device.isBlockRead(2200));
}

// A SIM or security block whose codes are not digits (erased memory) is
// the device's answer: it is read once, and a second read finds nothing
// missing.
TEST_F(Reads, ABlockWhoseCodesAreNotDigitsIsReadOnce)
{
    const struct
    {
        std::uint16_t reg;
        std::uint16_t mask;
        std::uint16_t registers;
    } blocks[] = {{4200, ConfigBlockMask::kSim, 32}, {1800, ConfigBlockMask::kSecurity, 6}};
    std::uint8_t address = 21;
    for (const auto& block : blocks) {
        SCOPED_TRACE(block.reg);
        SimDeviceSpec spec = DeviceFixture::spec(++address);
        std::fill(spec.blocks[block.reg].begin(), spec.blocks[block.reg].end(), std::uint8_t{0xFF});
        m_bus->addDevice(spec);
        SimOpened o = openSim();
        ASSERT_TRUE(o.connection);
        ASSERT_TRUE(run(o, {addressedText("ADD_EP", address), "LOAD"}));
        o.backend->takeRequests();
        const std::string read = addressedIndexText("?CONFIGS", address, block.mask);
        ASSERT_TRUE(run(o, {read}));
        EXPECT_EQ(o.backend->takeRequests(), (std::vector<std::string>{readRequest(address, block.reg, block.registers)}));
        ASSERT_TRUE(run(o, {read}));
        EXPECT_TRUE(o.backend->takeRequests().empty());
        ZelConnection::remove(o.connection->id());
    }
}

// A model without server, SIM or security blocks has none read, and the
// input blocks stop at the model's count.
TEST_F(Reads, ConfigurationReadSkipsBlocksTheModelLacks)
{
    m_bus->addDevice(DeviceFixture::spec(21, 'e', 0)); // "ЗЕЛ Р10": 4 inputs, 12 rules
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {"ADD_EP@21", "LOAD"}));
    ASSERT_EQ(ZelEndpoint(o.connection->endpointIdByAddress(21)).model().m_inputCount, 4);
    o.backend->takeRequests();

    ASSERT_TRUE(run(o, {"?CONFIGS@21#" + std::to_string(16 | 128 | 256 | 512)}));
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i)
        expected.push_back(readRequest(21, static_cast<std::uint16_t>(2800 + i), 5));
    EXPECT_EQ(o.backend->takeRequests(), expected);
}

TEST_F(Reads, AStringIsReadWholeAndStored)
{
    SimOpened o = openWithDevice(21);
    ASSERT_TRUE(o.connection);
    const DeviceStringSlot slot = deviceStringSlot(11);
    ASSERT_TRUE(slot.exists);

    ASSERT_TRUE(run(o, {"?STR@21#11", "?STR@21#399"}));
    EXPECT_EQ(o.backend->takeRequests(), (std::vector<std::string>{readRequest(21, 5011, (slot.byteSize + 1) / 2)}));
    EXPECT_EQ(events(*o.connection), (std::vector<std::string>{"+STR@21#11"}));
    EXPECT_EQ(ZelEndpoint(o.connection->endpointIdByAddress(21)).deviceString(11), L"Щит 1");
}

// 100 bytes in pieces of 80 and 20; a device that refuses 80-byte pieces
// (illegal data value) is asked for 16 at a time from then on.
TEST_F(Reads, MemoryIsReadInChunksThatShrinkForADeviceThatRefusesThem)
{
    addSimDevice(21);
    SimDeviceSpec small = DeviceFixture::spec(23);
    small.memoryReadLimit = 16;
    m_bus->addDevice(small);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    ASSERT_TRUE(run(o, {"ADD_EP@21", "ADD_EP@23"}));

    auto memoryText = [](std::size_t from, std::size_t count) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t m = from; m < from + count; ++m)
            bytes.push_back(DeviceFixture::memoryByte(m));
        return hexBytes(bytes.data(), bytes.size());
    };

    ASSERT_TRUE(run(o, {"?MEM@21(0,100)"}));
    EXPECT_EQ(o.backend->takeRequests(), (std::vector<std::string>{"21: 03 30 00 00 28", "21: 03 30 50 00 0A"}));
    EXPECT_EQ(events(*o.connection), (std::vector<std::string>{"+MEM|0@21|" + memoryText(0, 100)}));

    ASSERT_TRUE(run(o, {"?MEM@23(4096,35)", "?MEM@23(7,3)"}));
    EXPECT_EQ(o.backend->takeRequests(),
              (std::vector<std::string>{"23: 03 40 00 00 12", "23: 03 40 00 00 08", "23: 03 40 10 00 08",
                                        "23: 03 40 20 00 02", "23: 03 30 07 00 02"}));
    EXPECT_EQ(events(*o.connection), (std::vector<std::string>{"+MEM|4096@23|" + memoryText(4096, 35),
                                                               "+MEM|7@23|" + memoryText(7, 3)}));

    ASSERT_TRUE(run(o, {"?MEM@23(0,0)", "?MEM@99(0,4)"}));
    EXPECT_TRUE(o.backend->takeRequests().empty());
    EXPECT_EQ(events(*o.connection), (std::vector<std::string>{"!MEM_READ_FAIL!", "!MEM_READ_FAIL!"}));
}

// Scan, load and read-back over a real Modbus TCP transport, against the
// simulator's TCP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>

#include "SimConnectionFixture.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/ModbusTcpConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

// The TCP transport with a shorter pump wait: the stepping test clock runs
// a reply time-out down in about eight pumps, so an address where nobody
// answers costs a quarter of a second of real time at most, while a device
// on the loopback answers well within it.
class QuickTcpConnection : public win32::ModbusTcpConnection
{
public:
    static constexpr int kPumpWaitMs = 30;

    using win32::ModbusTcpConnection::ModbusTcpConnection;

    bool receive(int timeoutMs) override
    {
        return win32::ModbusTcpConnection::receive(timeoutMs == 0 ? kPumpWaitMs : timeoutMs);
    }
};

// The TCP transport, counting the receives that waited out their whole
// time-out without a byte.
class CountingTcpConnection : public win32::ModbusTcpConnection
{
public:
    using win32::ModbusTcpConnection::ModbusTcpConnection;

    bool receive(int timeoutMs) override
    {
        const bool received = win32::ModbusTcpConnection::receive(timeoutMs);
        if (!received)
            ++m_emptyReceives;
        return received;
    }

    std::atomic<int> m_emptyReceives{0};
};

// The simulator keeps real time: its server polls its clock all the while,
// which would run the stepping test clock on by itself.
std::int64_t realTimeMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class TcpBus : public SimConnectionFixture
{
protected:
    TcpBus() : SimConnectionFixture(std::make_shared<SimBus>(realTimeMs)) {}

    void SetUp() override
    {
        SimConnectionFixture::SetUp();
        // A full bus, but for a few silent addresses.
        for (int a = 1; a <= 250; ++a) {
            if (std::find(std::begin(kSilent), std::end(kSilent), a) == std::end(kSilent))
                addSimDevice(static_cast<std::uint8_t>(a));
        }
        ASSERT_TRUE(m_server.start());
        // Each clock reading moves the clock on a good step: the pumps wait in
        // real time, the time-outs on this clock.
        m_clock.setStepPerReadUs(45000);
    }

    void TearDown() override
    {
        SimConnectionFixture::TearDown();
        m_server.stop();
    }

    // A whole bus takes a while to scan and load.
    static constexpr int kRunLimitMs = 60000;
    static constexpr int kSilent[] = {2, 22, 128, 249};
    SimTcpServer m_server{m_bus};
};

template <typename Block>
std::vector<std::uint8_t> bytesOf(const Block& block)
{
    return std::vector<std::uint8_t>(block.bytes().begin(), block.bytes().end());
}

} // namespace

TEST_F(TcpBus, ScanLoadAndReadBack)
{
    auto backend = std::make_shared<QuickTcpConnection>(PeerDescriptor{"TCP", "127.0.0.1", m_server.port(), 0});
    const Opened o = openWithJobs<Opened>(backend, ModbusMode::Tcp);
    ASSERT_TRUE(o.connection);

    ASSERT_TRUE(run(o, {"SCAN"}, kRunLimitMs));
    std::vector<int> found;
    for (std::int32_t id : o.connection->endpointIds())
        found.push_back(o.connection->addressOfEndpoint(id));
    std::vector<int> expected;
    for (int a : {21, 23, 24, 25, 26, 27, 28, 29, 30, 1})
        expected.push_back(a);
    for (int a = 3; a <= 250; ++a) {
        if (a < 21 || a > 30)
            expected.push_back(a);
    }
    std::erase_if(expected, [](int a) { return std::find(std::begin(kSilent), std::end(kSilent), a) != std::end(kSilent); });
    EXPECT_EQ(found, expected);
    std::vector<std::string> posted = events(*o.connection);
    EXPECT_EQ(posted.size(), expected.size() + 1);
    EXPECT_EQ(posted.front(), "+HDR@21");
    EXPECT_EQ(posted.back(), "SCANDONE" + std::to_string(o.connection->id()));

    ASSERT_TRUE(
        run(o, {"LOAD", "?CONFIGS@21#4095", "?CONFIGS@250#4095", "?STR@21#11", "?MEM@3(4000,100)"}, kRunLimitMs));
    posted = events(*o.connection);
    EXPECT_EQ(std::count_if(posted.begin(), posted.end(), [](const std::string& e) { return e.starts_with("+HDR@"); }),
              static_cast<std::ptrdiff_t>(expected.size()));
    for (std::uint8_t a : {21, 250}) {
        ZelEndpoint device(o.connection->endpointIdByAddress(a));
        const auto blocks = DeviceFixture::blocks(a);
        EXPECT_EQ(device.header().serial(), DeviceFixture::kSerial);
        EXPECT_EQ(bytesOf(device.generalConfig()), blocks.at(2200)) << int(a);
        EXPECT_EQ(bytesOf(device.ethernet()), blocks.at(2400)) << int(a);
        EXPECT_EQ(bytesOf(device.sim()), blocks.at(4200)) << int(a);
        EXPECT_EQ(bytesOf(device.inputConfig(2)), blocks.at(2802)) << int(a);
        EXPECT_EQ(bytesOf(device.algorithm(1)), blocks.at(3001)) << int(a);
    }
    EXPECT_EQ(ZelEndpoint(o.connection->endpointIdByAddress(21)).deviceString(11), L"Щит 1");
    std::vector<std::uint8_t> memory;
    for (std::size_t m = 4000; m < 4100; ++m)
        memory.push_back(DeviceFixture::memoryByte(m));
    EXPECT_NE(std::find(posted.begin(), posted.end(), "+MEM|4000@3|" + hexBytes(memory.data(), memory.size())),
              posted.end());
    EXPECT_NE(logText().find("Devices: [21,23,"), std::string::npos);
}

// A request goes out at once: nothing in a transaction waits on a quiet
// line, so back-to-back reads on the loopback cost only their round trips.
TEST_F(TcpBus, BackToBackReadsNeverWaitOnAQuietLine)
{
    m_clock.setStepPerReadUs(0);
    auto backend = std::make_shared<CountingTcpConnection>(PeerDescriptor{"TCP", "127.0.0.1", m_server.port(), 0});
    const Opened o = openWithJobs<Opened>(backend, ModbusMode::Tcp);
    ASSERT_TRUE(o.connection);
    addDevice(*o.connection, 1);

    const std::uint8_t readHeader[] = {0x03, 0x07, 0xD0, 0x00, 0x0A};
    int answered = 0;
    int emptyBefore = 0;
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        // The first read connects the socket.
        c.sendPacketBlock(1, ByteCursor(readHeader, sizeof readHeader), 0);
        emptyBefore = backend->m_emptyReceives;
        for (int i = 0; i < 200; ++i)
            answered += c.sendPacketBlock(1, ByteCursor(readHeader, sizeof readHeader), 0).empty() ? 0 : 1;
    }, kRunLimitMs));
    EXPECT_EQ(answered, 200);
    EXPECT_EQ(backend->m_emptyReceives - emptyBefore, 0);
}

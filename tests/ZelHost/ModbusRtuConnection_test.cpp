// The RTU transport: its figures, and real lines to the simulator (see
// SerialTestLine.h for the peers).
#include <gtest/gtest.h>

#include <memory>

#include "ClockDriver.h"
#include "ConnectionTestSupport.h"
#include "DeviceEventLog.h"
#include "ScanClock.h"
#include "SerialTestLine.h"
#include "TestClock.h"
#include "ZelHost/ModbusRtuConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelHostFolders.h"
#include "tools/SimTestFrames.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimSerialPort.h"

namespace {

PeerDescriptor rtuPeer(const std::string& port, int speed)
{
    return PeerDescriptor{"RTU", port, 0, speed};
}

TEST(RtuTransport, NameAndReplyTimeOuts)
{
    win32::ModbusRtuConnection backend(rtuPeer("COM3", 19200));
    EXPECT_EQ(backend.getName(), "COM3_19200");
    struct Case
    {
        int speed;
        int bytes;
        int timeoutMs;
    };
    const Case cases[] = {
        {9600, 40, 300},  // 240 + 48 × 12000 / 9600
        {19200, 1, 245},  // 240 + 9 × 12000 / 19200, rounded down
        {0, 40, 240},     // no speed: the reaction time alone
        {300, 100, 4000}, // capped
        {115200, 256, 267},
    };
    for (const Case& c : cases) {
        win32::ModbusRtuConnection b(rtuPeer("COM3", c.speed));
        EXPECT_EQ(b.replyTimeoutMs(c.bytes), c.timeoutMs) << c.speed << " " << c.bytes;
    }
}

TEST(RtuTransport, StatusTellsAMissingPortFromABusyOne)
{
    win32::ModbusRtuConnection missing(rtuPeer("COM31", 19200));
    EXPECT_EQ(missing.statusText(), L""); // not tried yet
    EXPECT_TRUE(missing.open());          // a missing port is no reason to give up
    EXPECT_EQ(missing.statusText(), L"Отключено");
    EXPECT_FALSE(missing.send(ByteCursor()));

    // A folder refuses to open as a port held by another program does.
    win32::ModbusRtuConnection busy(rtuPeer("\\\\.\\C:\\windows", 19200));
    EXPECT_TRUE(busy.open());
    EXPECT_EQ(busy.statusText(), L"Порт занят");
    busy.close();
    EXPECT_EQ(busy.statusText(), L"");
}

Bytes headerRequest(std::uint8_t address)
{
    return rtuRequest(address, readHoldingPdu(2000, 14));
}

Bytes headerReply(std::uint8_t address)
{
    return rtuReply(address, readReplyPdu(DeviceFixture::blocks(address).at(2000)));
}

// One request and its reply frame straight through the transport; empty
// when none came within a few seconds of real time.
Bytes transact(win32::ModbusRtuConnection& backend, const Bytes& request)
{
    if (!backend.send(ByteCursor(request.data(), request.size())))
        return {};
    ByteCursor frame;
    waitUntil(
        [&] {
            backend.receive(0);
            frame = backend.nextFrame();
            return !frame.empty();
        },
        3000);
    return Bytes(frame.cur, frame.end);
}

TEST(RtuTransport, NoticesAnUnpluggedAdapterAndReopensOncePerSecond)
{
    const std::string programEnd = serialtest::programEnd("serial_switch");
    if (programEnd.empty())
        GTEST_SKIP() << "the serial_switch peer is not running";
    TestClock clock;
    ASSERT_TRUE(serialtest::switchLine("up"));
    auto bus = std::make_shared<SimBus>();
    bus->addDevice(DeviceFixture::spec());
    SimSerialPort simulator(bus);
    ASSERT_TRUE(simulator.start(L"COM11")); // serial_switch's far end

    win32::ModbusRtuConnection backend(rtuPeer(programEnd, 19200));
    ASSERT_TRUE(backend.open());
    EXPECT_TRUE(backend.ensureOpen());
    EXPECT_EQ(backend.statusText(), L"");
    const Bytes request = headerRequest(DeviceFixture::kAddress);
    EXPECT_EQ(transact(backend, request), headerReply(DeviceFixture::kAddress));

    simulator.stop();
    ASSERT_TRUE(serialtest::switchLine("down"));
    // The dead port fails at its next use and is let go.
    EXPECT_FALSE(backend.send(ByteCursor(request.data(), request.size())));
    EXPECT_FALSE(backend.port().isOpen());
    EXPECT_EQ(backend.statusText(), L"Отключено");

    EXPECT_FALSE(backend.ensureOpen());
    clock.advanceMs(999);
    EXPECT_FALSE(backend.ensureOpen());
    clock.advanceMs(1);
    EXPECT_FALSE(backend.ensureOpen()); // tried: still missing
    EXPECT_EQ(backend.statusText(), L"Отключено");

    ASSERT_TRUE(serialtest::switchLine("up"));
    // Back, but not looked for before a second has passed since the last try.
    EXPECT_FALSE(backend.ensureOpen());
    clock.advanceMs(999);
    EXPECT_FALSE(backend.ensureOpen());
    clock.advanceMs(1);
    EXPECT_TRUE(backend.ensureOpen());
    EXPECT_EQ(backend.statusText(), L"");
    ASSERT_TRUE(simulator.start(L"COM11")); // serial_switch's far end
    EXPECT_EQ(transact(backend, request), headerReply(DeviceFixture::kAddress));

    // After a later loss the first try again waits a whole second.
    clock.advanceMs(5000);
    backend.close();
    EXPECT_FALSE(backend.ensureOpen());
    clock.advanceMs(999);
    EXPECT_FALSE(backend.ensureOpen());
    clock.advanceMs(1);
    EXPECT_TRUE(backend.ensureOpen());
}

// A connection on the sim_serial line, with the simulator on its far end.
class RtuConnection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_programEnd = serialtest::programEnd("sim_serial");
        if (m_programEnd.empty())
            GTEST_SKIP() << "the sim_serial peer is not running";
        setConnectionLogFolder(m_logs.narrow());
    }
    void TearDown() override
    {
        for (const auto& c : ZelConnection::all())
            ZelConnection::remove(c->id());
        setConnectionLogFolder("");
    }

    std::shared_ptr<ZelConnection> connect(std::uint8_t deviceAddress)
    {
        m_bus->addDevice(DeviceFixture::spec(deviceAddress));
        if (!m_simulator.start(L"COM9"))
            return nullptr;
        std::shared_ptr<ZelConnection> connection = makeRtuConnection(m_programEnd, 19200);
        if (connection)
            connection->setIdlePollPeriodMs(0);
        return connection;
    }

    TestClock m_clock;
    TempFolder m_logs;
    std::string m_programEnd;
    std::shared_ptr<SimBus> m_bus = std::make_shared<SimBus>();
    SimSerialPort m_simulator{m_bus};
};

TEST_F(RtuConnection, ScanFindsTheDeviceAndReadsItsHeader)
{
    const std::uint8_t address = 21;
    std::shared_ptr<ZelConnection> connection = connect(address);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->peer(), rtuPeer(m_programEnd, 19200));
    EXPECT_EQ(connection->statusText(), L"");
    DeviceEventLog events(*connection);
    {
        ClockDriver driver(m_clock, scanClockRate(*connection, address));
        connection->postScan();
        ASSERT_TRUE(events.waitFor("SCANDONE" + std::to_string(connection->id()), 20000));
    }
    EXPECT_EQ(connection->endpointIds().size(), 1u);
    std::lock_guard<std::recursive_mutex> lock(connection->mutex());
    std::shared_ptr<ZelEndpointBackend> device = connection->endpointByAddress(address);
    ASSERT_TRUE(device);
    const Bytes header = DeviceFixture::blocks(address).at(2000);
    EXPECT_EQ(Bytes(device->m_header.bytes().begin(), device->m_header.bytes().end()), header);
}

} // namespace

// Following a device to the address the program gave it: a new Modbus
// address on the identifiers tab, a reset to the factory connection settings
// and a new network address on the Ethernet tab, against the simulator over
// Modbus TCP (its server) and RTU (the sim_serial line). Every connection
// gets the follower and the program's recovery worker, which reloads a
// device that came back; the clock runs fast while a device restarts.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppWindowFixture.h"
#include "ScratchFolder.h"
#include "ZelConfig/DeviceAddressFollower.h"
#include "ZelHost/ClockDriver.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelConnectionRecoveryWorker.h"
#include "ZelHost/ZelConnectionWorker.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelHostFolders.h"
#include "support/Peers.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimSerialPort.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

enum class Line { Tcp, Rtu };

constexpr std::uint8_t kAddress = DeviceFixture::kAddress;
// Clock milliseconds per real millisecond while a device restarts, and
// otherwise over TCP, where replies come at once. A serial line's bytes take
// their real time, so there the clock runs at its real pace otherwise.
constexpr int kRestartRate = 20;
constexpr int kTcpRate = 5;

// The clock goes in before the window and every connection, and out after.
struct ClockFirst {
    TestClock clock;
};

// Marks the test posts among its connection's commands: the last one that
// the connection took.
class MarkWatch : public ZelConnectionWorker {
public:
    static constexpr char kPrefix[] = "!USERTAG test mark ";

    void onCommand(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (text.starts_with(kPrefix))
            m_last = text;
    }
    std::string last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_last;
};

class FollowFixture : private ClockFirst, public apptest::AppWindowTest {
protected:
    FollowFixture()
    {
        ZelConnection::setConnectionCreatedHandler([](const std::shared_ptr<ZelConnection>& c) {
            c->addWorker(std::make_shared<ZelConnectionRecoveryWorker>());
            c->addWorker(std::make_shared<DeviceAddressFollower>());
        });
        initDeviceModels();
        setConnectionLogFolder(m_folder.wide());
        AppWindowTestAccess::configPath(window()) = configPath();
    }
    ~FollowFixture() override
    {
        for (const auto& c : ZelConnection::all())
            ZelConnection::remove(c->id());
        ZelConnection::setConnectionCreatedHandler(nullptr);
        setConnectionLogFolder(L"");
    }

    // The device's connection over that line; the test is skipped when the
    // serial line's peer is not running.
    void openLine(Line line)
    {
        if (line == Line::Tcp) {
            m_baseRate = kTcpRate;
            ASSERT_TRUE(m_server.start());
            m_connection = makeTcpConnection("127.0.0.1", m_server.port());
        } else {
            const std::string port = testpeers::readyText("sim_serial");
            if (port.empty())
                GTEST_SKIP() << "the sim_serial peer is not running";
            ASSERT_TRUE(m_serial.start(L"COM9")); // sim_serial's far end
            m_connection = makeRtuConnection(port, 19200);
        }
        ASSERT_TRUE(m_connection);
        m_connection->addWorker(m_marks);
    }

    // The fixture device, changed by edit, known to the connection with its
    // header read; its settings page shown with the Modbus fields filled.
    void addDeviceAndOpenSettings(const std::function<void(SimDeviceSpec&)>& edit = {})
    {
        SimDeviceSpec spec = DeviceFixture::spec(kAddress);
        if (edit)
            edit(spec);
        m_bus->addDevice(spec);
        m_connection->postAddEndpoint(kAddress);
        ASSERT_TRUE(tickUntil([&] { return (m_endpointId = m_connection->endpointIdByAddress(kAddress)) != 0; }));
        m_connection->postLoad();
        ASSERT_TRUE(tickUntil([&] { return ZelEndpoint(m_endpointId).header().isValid(); }));
        ASSERT_TRUE(open(L"edit_device.html?dev=" + std::to_wstring(m_endpointId)));
        ASSERT_TRUE(tickUntil([&] { return !element(L"rs485_baud_rate")->hasAttribute(L"disabled"); }));
    }

    int32_t activeEndpointId() { return AppWindowTestAccess::activeEndpointId(window()); }

    // The device shown once it is shown from another entry than the first,
    // with its header read there; 0 when that did not happen.
    int32_t followedDevice()
    {
        int32_t shown = 0;
        tickUntil([&] {
            shown = activeEndpointId();
            return shown != m_endpointId && ZelEndpoint(shown).header().isValid();
        }, 30000);
        return shown != m_endpointId ? shown : 0;
    }

    // Handles the window's timer and messages, as its message loop does,
    // until done() or the time limit.
    bool tickUntil(const std::function<bool()>& done, int limitMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            tick();
            MSG msg;
            while (PeekMessageW(&msg, window().hwnd(), 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            Sleep(5);
        }
    }

    // Waits until the connection has run every command posted so far.
    bool drainCommands()
    {
        static int marks = 0;
        const std::string mark = MarkWatch::kPrefix + std::to_string(++marks);
        m_connection->postCommand(mark);
        return tickUntil([&] { return m_marks->last() == mark; }, 30000);
    }

    // Lets ms of the clock pass, at the pace of TCP: a serial line's
    // replies still come in time, only just.
    void letClockRun(int ms)
    {
        const int rate = m_baseRate.exchange(kTcpRate);
        const std::uint32_t start = clock.tickCount();
        tickUntil([&] { return clock.tickCount() - start >= static_cast<std::uint32_t>(ms); });
        m_baseRate = rate;
    }

    std::wstring configPath() const { return m_folder.file(L"zel.default.config"); }

    // The device addresses that the configuration file lists for the
    // connection, as the file writes them ("18" or "17, 18").
    std::string savedDevices(const ZelConnection& c) const
    {
        const PeerDescriptor peer = c.peer();
        const std::string text = readBytes(m_folder.path() / "zel.default.config");
        const std::string before = "\taddress = \"" + peer.address + "\"\n\tendpoints = [";
        const std::string after = "]\n\tport = " + std::to_string(peer.port) + "\n";
        for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
            const size_t list = at + before.size();
            const size_t end = text.find(after, list);
            if (end != std::string::npos && text.find('\n', list) > end)
                return text.substr(list, end - list);
        }
        return "<none>";
    }

    // Everything the connections logged.
    std::string trafficLog() const
    {
        std::string text;
        for (const auto& file : std::filesystem::directory_iterator(m_folder.path()))
            text += readBytes(file.path());
        return text;
    }

    int clockRate()
    {
        for (const auto& c : ZelConnection::all()) {
            if (c->operationInfo().name == "Reset")
                return kRestartRate;
        }
        return m_baseRate;
    }

    ScratchFolder m_folder;
    std::shared_ptr<SimBus> m_bus = std::make_shared<SimBus>();
    SimTcpServer m_server{m_bus};
    SimSerialPort m_serial{m_bus};
    std::shared_ptr<ZelConnection> m_connection;
    std::shared_ptr<MarkWatch> m_marks = std::make_shared<MarkWatch>();
    int32_t m_endpointId = 0;
    std::atomic<int> m_baseRate{1};
    ClockDriver m_driver{clock, [this] { return clockRate(); }};
};

class DeviceFollowTest : public FollowFixture, public testing::WithParamInterface<Line> {
protected:
    void SetUp() override { openLine(GetParam()); }
};

class SerialFollowTest : public FollowFixture {
protected:
    void SetUp() override { openLine(Line::Rtu); }
};

class NetworkFollowTest : public FollowFixture {
protected:
    void SetUp() override { openLine(Line::Tcp); }
};

std::string lineName(const testing::TestParamInfo<Line>& info)
{
    return info.param == Line::Tcp ? "Tcp" : "Rtu";
}

} // namespace

TEST_P(DeviceFollowTest, ANewModbusAddressMovesTheEntryOnceTheDeviceRestarted)
{
    // Over TCP the device still boots long after the connection came back,
    // and is read at its new address by a later reload; on the serial line
    // it runs soon after its console prompt.
    m_bus->setTiming(GetParam() == Line::Tcp ? SimTiming{14000, 0} : SimTiming{500, 200});
    addDeviceAndOpenSettings();
    element(L"modbusid")->setValue(L"18");
    follow(pageUrl(L"@applyIdentifiers")); // a command: the page stays

    // The page goes on showing the device, now read at 18.
    const int32_t moved = followedDevice();
    ASSERT_NE(moved, 0) << trafficLog();
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{moved});
    EXPECT_EQ(ZelEndpoint(moved).modbusAddress(), 18);
    EXPECT_NE(element(L"module_name")->innerText().find(L"(#18)"), std::wstring::npos);
    EXPECT_EQ(savedDevices(*m_connection), "18");

    // Its live values are polled there, as for any device shown.
    EXPECT_TRUE(tickUntil([&] {
        const RequestQueue polls = m_connection->requestQueue();
        return std::any_of(polls.begin(), polls.end(),
                           [](const RequestQueueEntry& poll) { return poll.address == 18 && poll.tag == "-INPUTS"; });
    }));

    // Nothing goes to 17 any more, while 18 is polled.
    ASSERT_TRUE(drainCommands());
    const std::size_t sentTo17 = m_bus->requestCount(17);
    const std::size_t sentTo18 = m_bus->requestCount(18);
    letClockRun(5000);
    EXPECT_EQ(m_bus->requestCount(17), sentTo17);
    EXPECT_GT(m_bus->requestCount(18), sentTo18);
}

TEST_P(DeviceFollowTest, AFailedFactoryResetLeavesTheEntry)
{
    addDeviceAndOpenSettings([](SimDeviceSpec& spec) { spec.blocks[3800][9] = 117; });
    ASSERT_TRUE(tickUntil([&] { return ZelEndpoint(m_endpointId).factoryBlock().isLoaded(); }));
    // Over TCP there is no console to take the command; on the serial line
    // the device stays silent until the connection stopped listening.
    if (GetParam() == Line::Rtu)
        m_bus->setTiming(SimTiming{9000, 0});
    ASSERT_TRUE(open(L"modal.html?op=rfact"));
    ASSERT_TRUE(tickUntil([&] { return element(L"btn_done")->styleText().find(L"none") == std::wstring::npos; }));
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    EXPECT_EQ(activeEndpointId(), m_endpointId);
}

INSTANTIATE_TEST_SUITE_P(Lines, DeviceFollowTest, testing::Values(Line::Tcp, Line::Rtu), lineName);

TEST_F(SerialFollowTest, AResetToFactorySettingsMovesTheEntryToTheFactoryAddress)
{
    addDeviceAndOpenSettings([](SimDeviceSpec& spec) { spec.blocks[3800][9] = 117; });
    ASSERT_TRUE(tickUntil([&] { return ZelEndpoint(m_endpointId).factoryBlock().isLoaded(); }));
    ASSERT_TRUE(open(L"modal.html?op=rfact"));

    const int32_t moved = followedDevice();
    ASSERT_NE(moved, 0) << trafficLog();
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{moved});
    EXPECT_EQ(ZelEndpoint(moved).modbusAddress(), 117);
    // The way back leads to the device at its new entry.
    EXPECT_EQ(element(L"ref_devedit")->attribute(L"href").value_or(L""),
              L"edit_device.html?dev=" + std::to_wstring(moved));
    EXPECT_EQ(savedDevices(*m_connection), "117");
}

TEST_F(SerialFollowTest, WithoutItsFactoryBlockTheResetDeviceKeepsItsEntry)
{
    // A speed code the device cannot have: the factory block is not valid.
    addDeviceAndOpenSettings([](SimDeviceSpec& spec) { spec.blocks[3800][8] = 3; });
    ASSERT_TRUE(open(L"modal.html?op=rfact"));
    ASSERT_TRUE(tickUntil([&] { return element(L"btn_done")->styleText().find(L"none") == std::wstring::npos; }));
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    EXPECT_NE(trafficLog().find("Device #17 went back to its factory connection settings, which were not read: "
                                "it may now answer at another address."),
              std::string::npos)
        << trafficLog();
}

TEST_F(NetworkFollowTest, ANewNetworkAddressMovesTheDeviceToTheConnectionThere)
{
    // The device's new address: another port of the simulator's server.
    SimTcpServer there(m_bus);
    ASSERT_TRUE(there.start());
    addDeviceAndOpenSettings();
    ASSERT_TRUE(tickUntil([&] { return !element(L"ipport")->hasAttribute(L"readonly"); }));
    element(L"ipaddr")->setValue(L"127.0.0.1");
    element(L"ipport")->setValue(std::to_wstring(there.port()));
    follow(pageUrl(L"@applyEthernet")); // a command: the page stays

    std::shared_ptr<ZelConnection> moved;
    for (const auto& c : ZelConnection::all()) {
        if (c->peer().port == there.port())
            moved = c;
    }
    ASSERT_TRUE(moved);
    // The device has an entry there at once, without a scan.
    EXPECT_NE(moved->endpointIdByAddress(kAddress), 0);

    // Once it restarted, the page shows it there and the old connection,
    // kept, holds nothing.
    const int32_t shown = followedDevice();
    ASSERT_NE(shown, 0) << trafficLog();
    EXPECT_EQ(shown, moved->endpointIdByAddress(kAddress));
    EXPECT_TRUE(m_connection->endpointIds().empty());
    EXPECT_EQ(ZelConnection::findById(m_connection->id()), m_connection);
    EXPECT_EQ(savedDevices(*m_connection), "");
    EXPECT_EQ(savedDevices(*moved), "17");
}

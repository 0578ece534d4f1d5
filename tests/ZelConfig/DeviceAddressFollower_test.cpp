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
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "AppWindowFixture.h"
#include "CommandMarks.h"
#include "ScratchFolder.h"
#include "SelectChoice.h"
#include "ZelConfig/ConfigurationText.h"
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
#include "tools/simulator/SimFaults.h"
#include "tools/simulator/SimSerialPort.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

enum class Line { Tcp, Rtu };

constexpr std::uint8_t kAddress = DeviceFixture::kAddress;
constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
// Clock milliseconds per real millisecond while a device restarts, and
// otherwise over TCP, where replies come at once. A serial line's bytes take
// their real time, so there the clock runs at its real pace otherwise.
constexpr int kRestartRate = 20;
constexpr int kTcpRate = 5;

// The clock goes in before the window and every connection, and out after.
struct ClockFirst {
    TestClock clock;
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
        const std::string mark = CommandMarks::post(*m_connection);
        return tickUntil([&] { return m_marks->last() == mark; }, 30000);
    }

    // Waits until the connection has run the commands posted so far.
    bool drainUserCommands()
    {
        const std::string mark = CommandMarks::postBehindCommands(*m_connection);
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
    std::string savedDevices(const ZelConnection& c) { return savedDevices(c.peer()); }
    std::string savedDevices(const PeerDescriptor& peer)
    {
        // The program saves on the configuration's thread: the saves it
        // was asked for land first.
        EXPECT_TRUE(pumpUntil([&] {
            MSG message;
            return !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) &&
                   AppWindowTestAccess::configurationIdle(window());
        }));
        const ConfigurationList list = readConfigurationText(readBytes(m_folder.path() / "zel.default.config")).list;
        for (const ConfiguredConnection& connection : list.connections) {
            if (connection.peer.address != peer.address || connection.peer.port != peer.port)
                continue;
            std::string devices;
            for (const std::uint8_t address : connection.devices)
                devices += (devices.empty() ? "" : ", ") + std::to_string(address);
            return devices;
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

    std::wstring statusOf(const wchar_t* button) const
    {
        return element((std::wstring(button) + L"_status").c_str())->innerText();
    }
    bool shown(const wchar_t* id) const { return element(id)->styleText().find(L"none") == std::wstring::npos; }
    // The targets of the links inside the element.
    std::vector<std::wstring> linksIn(const wchar_t* id) const
    {
        std::vector<std::wstring> links;
        for (const fakedom::Node* link : element(id)->descendants(L"a"))
            links.push_back(link->attribute(L"href").value_or(L""));
        return links;
    }
    // The periodic requests queued for the device at address.
    std::size_t queuedFor(std::uint8_t address) const
    {
        const RequestQueue queue = m_connection->requestQueue();
        const auto atAddress = [address](const RequestQueueEntry& e) { return e.address == address; };
        return static_cast<std::size_t>(std::count_if(queue.begin(), queue.end(), atAddress));
    }
    // The device answers the requests that begin at register first (the
    // block's writes, and its reads) ms late.
    void answerLate(std::uint16_t first, int ms)
    {
        SimFaults faults;
        faults.delayMs = ms;
        faults.onlyRegister = first;
        m_bus->setFaults(kAddress, faults);
    }
    // The device takes the next write of the block at first, but its answer
    // is lost.
    void loseAnswer(std::uint16_t first)
    {
        SimFaults faults;
        faults.replyLost = true;
        faults.onlyRegister = first;
        faults.onlyFirst = 1;
        m_bus->setFaults(kAddress, faults);
    }
    // The device at address answers nothing.
    void silence(std::uint8_t address)
    {
        SimFaults faults;
        faults.silent = true;
        m_bus->setFaults(address, faults);
    }
    // Saves Modbus address 18 for a device that takes it: the page says
    // where it answers, the entry and the file follow it, and the string
    // commit and the general block went out once each.
    void expectAddressSaveFollowedTo18()
    {
        const std::size_t writes = m_bus->writeRequestCount(kAddress);
        saveModbusAddress(18);
        EXPECT_EQ(outcomeOf(L"btnApplyIdentifiers"),
                  L"Запись успешно произведена: устройство отвечает по адресу Modbus 18")
            << trafficLog();
        const int32_t moved = followedDevice();
        ASSERT_NE(moved, 0) << trafficLog();
        EXPECT_EQ(ZelEndpoint(moved).modbusAddress(), 18);
        EXPECT_EQ(savedDevices(*m_connection), "18");
        EXPECT_EQ(m_bus->writeRequestCount(kAddress) - writes, 2u);
    }
    // Runs pressBoth, which saves Modbus address 18 and then 19 for a device
    // that takes both: the page says that the first save succeeded (with
    // firstOutcome), then that the second one is being saved and that it
    // succeeded; the device, its entry and the file end at 19.
    void expectSecondAddressSaveFollowedTo19(const std::wstring& firstOutcome, const std::function<void()>& pressBoth)
    {
        // Every text the status line shows, as the page shows it.
        std::vector<std::wstring> statuses;
        page()->onAction = [&](const fakedom::Action& action) {
            if (action.target == L"btnApplyIdentifiers_status" && action.operation == L"innerText" &&
                (statuses.empty() || statuses.back() != action.value))
                statuses.push_back(action.value);
        };
        pressBoth();
        tickUntil([&] { return statuses.size() == 4; }, 60000);
        page()->onAction = nullptr;
        const std::vector<std::wstring> expected = {kSaving, firstOutcome, kSaving, L"Запись успешно произведена"};
        EXPECT_EQ(statuses, expected) << trafficLog();
        ASSERT_TRUE(drainCommands());
        EXPECT_TRUE(answersAt(19));
        EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{activeEndpointId()});
        EXPECT_EQ(ZelEndpoint(activeEndpointId()).modbusAddress(), 19);
        closeWindow();
        EXPECT_EQ(savedDevices(*m_connection), "19");
    }
    // Runs press, then waits until the device received a request for the
    // block at first (its write, as nothing else asks for it then).
    bool pressUntilReceived(std::uint16_t first, const std::function<void()>& press)
    {
        const std::size_t before = m_bus->requestCount(kAddress, first);
        press();
        return tickUntil([&] { return m_bus->requestCount(kAddress, first) > before; });
    }
    void saveModbusAddress(int address)
    {
        element(L"modbusid")->setValue(std::to_wstring(address));
        follow(pageUrl(L"@applyIdentifiers")); // a command: the page stays
    }
    // The status of the button once its apply ended.
    std::wstring outcomeOf(const wchar_t* button)
    {
        tickUntil([&] { return statusOf(button) != kSaving; }, 60000);
        return statusOf(button);
    }
    // Removes the device at address on its connection's page, as the user
    // does.
    void removeOnConnectionPage(std::uint8_t address)
    {
        ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(m_connection->id())));
        page()->confirmAnswer = true;
        follow(pageUrl(L"@delDev" + std::to_wstring(address)));
    }
    bool answersAt(std::uint8_t address) { return m_bus->withDevice(address, [](SimDevice&) {}); }
    // The Modbus address the device holds in its general block (it answers
    // there once it restarted).
    int heldAddress()
    {
        int held = 0;
        for (std::uint8_t at : {kAddress, std::uint8_t(18)})
            m_bus->withDevice(at, [&](SimDevice& d) { held = d.block(2200)[2]; });
        return held;
    }
    // The device's network block names 127.0.0.1 at port.
    static void atNetworkAddress(SimDeviceSpec& spec, int port)
    {
        std::vector<std::uint8_t>& network = spec.blocks[2400];
        const std::uint8_t address[] = {127, 0, 0, 1};
        std::copy(std::begin(address), std::end(address), network.begin() + 6);
        network[10] = static_cast<std::uint8_t>(port);
        network[11] = static_cast<std::uint8_t>(port >> 8);
    }

    // The device's holding registers from first are read as silence, for
    // the first count reads (0: every read).
    void withholdReads(std::uint16_t first, int count)
    {
        SimFaults faults;
        faults.silent = true;
        faults.onlyRegister = first;
        faults.onlyFirst = count;
        m_bus->setFaults(kAddress, faults);
    }
    std::shared_ptr<ZelConnection> connectionTo(int port) const
    {
        for (const auto& c : ZelConnection::all()) {
            if (c->peer().type == "TCP" && c->peer().port == port)
                return c;
        }
        return nullptr;
    }

    int clockRate()
    {
        if (m_clockStopped)
            return 0;
        for (const auto& c : ZelConnection::all()) {
            if (c->operationInfo().name == "Reset")
                return m_holdRestarts ? 0 : kRestartRate;
        }
        return m_baseRate;
    }

    bool networkFieldsFilled()
    {
        return tickUntil([&] { return !element(L"ipport")->hasAttribute(L"readonly"); });
    }
    // Saves the device's network address as 127.0.0.1:port.
    void saveNetworkAddress(int port)
    {
        element(L"ipaddr")->setValue(L"127.0.0.1");
        element(L"ipport")->setValue(std::to_wstring(port));
        follow(pageUrl(L"@applyEthernet")); // a command: the page stays
    }

    // The window closes as the user closes it, saving the configuration;
    // the connections then stop as the program stops them.
    void closeWindow()
    {
        const HWND hwnd = window().hwnd();
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        // The window goes once its save landed.
        ASSERT_TRUE(pumpUntil([&] { return !IsWindow(hwnd); }));
    }

    // Once the device began its restart, with time stopped there; the
    // window's timer has run a while since.
    bool restartBegun()
    {
        m_holdRestarts = true;
        const bool begun = tickUntil([&] { return m_connection->operationInfo().name == "Reset"; });
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        tickUntil([&] { return std::chrono::steady_clock::now() > until; });
        return begun && m_connection->operationInfo().name == "Reset";
    }

    ScratchFolder m_folder;
    std::shared_ptr<SimBus> m_bus = std::make_shared<SimBus>();
    SimTcpServer m_server{m_bus};
    SimSerialPort m_serial{m_bus};
    std::shared_ptr<ZelConnection> m_connection;
    std::shared_ptr<CommandMarks> m_marks = std::make_shared<CommandMarks>();
    int32_t m_endpointId = 0;
    std::atomic<int> m_baseRate{1};
    // Time stands still while a device restarts.
    std::atomic<bool> m_holdRestarts{false};
    // Time stands still, whatever runs.
    std::atomic<bool> m_clockStopped{false};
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
    // The header names the device again once its header was read there.
    const std::wstring header = std::wstring(DeviceFixture::kName) + L" (#18)";
    EXPECT_TRUE(tickUntil([&] { return element(L"module_name")->innerText() == header; }))
        << element(L"module_name")->innerText();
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

// A second address save pressed while the first is still out waits for it:
// the page tells that the first one succeeded, and the second goes where the
// device answers then.
TEST_P(DeviceFollowTest, TwoNewModbusAddressesSavedBeforeTheRestartLeaveTheEntryWhereTheDeviceAnswers)
{
    m_bus->setTiming(GetParam() == Line::Tcp ? SimTiming{14000, 0} : SimTiming{500, 200});
    addDeviceAndOpenSettings();
    expectSecondAddressSaveFollowedTo19(L"Запись успешно произведена", [&] {
        // Both saves are pressed before the connection runs the first (its
        // thread waits for the lock), as a user's two quick presses are.
        std::lock_guard<std::recursive_mutex> hold(m_connection->mutex());
        saveModbusAddress(18);
        saveModbusAddress(19);
    });
}

TEST_P(DeviceFollowTest, ASecondAddressSaveWhileTheFirstsLostAnswerIsLookedForGoesWhereTheDeviceAnswers)
{
    addDeviceAndOpenSettings();
    loseAnswer(2200);
    expectSecondAddressSaveFollowedTo19(L"Запись успешно произведена: устройство отвечает по адресу Modbus 18", [&] {
        ASSERT_TRUE(pressUntilReceived(2200, [&] { saveModbusAddress(18); })) << trafficLog();
        saveModbusAddress(19);
    });
}

TEST_P(DeviceFollowTest, ARefusedNetworkChangeLeavesNoEntryAtTheNewAddress)
{
    SimTcpServer there(m_bus);
    ASSERT_TRUE(there.start());
    addDeviceAndOpenSettings();
    ASSERT_TRUE(networkFieldsFilled());
    SimFaults refuse;
    refuse.exceptionCode = 4;
    refuse.exceptionFunction = 0x10;
    refuse.onlyRegister = 2400;
    m_bus->setFaults(kAddress, refuse);
    saveNetworkAddress(there.port());

    ASSERT_TRUE(tickUntil([&] { return statusOf(L"btnApplyEthernet") != kSaving; }));
    EXPECT_EQ(statusOf(L"btnApplyEthernet"), L"Отказ устройства");
    ASSERT_TRUE(drainCommands());
    // Nothing is opened for a device that stays where it was.
    EXPECT_EQ(connectionTo(there.port()), nullptr) << trafficLog();
    EXPECT_EQ(savedDevices(PeerDescriptor{"TCP", "127.0.0.1", there.port(), 0}), "<none>");
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    EXPECT_EQ(activeEndpointId(), m_endpointId);
    EXPECT_EQ(savedDevices(*m_connection), "17");
}

TEST_P(DeviceFollowTest, AWindowClosedWhileTheDeviceRestartsSavesTheAddressItTook)
{
    addDeviceAndOpenSettings();
    element(L"modbusid")->setValue(L"18");
    follow(pageUrl(L"@applyIdentifiers"));
    ASSERT_TRUE(restartBegun()) << trafficLog();
    closeWindow();
    // The device restarts at 18: the next start looks for it there.
    EXPECT_EQ(savedDevices(*m_connection), "18");
}

// The device took its new address, and its answer is still on its way as
// the window closes: the close waits for it.
TEST_P(DeviceFollowTest, AWindowClosedWhileTheMovingWriteIsOnItsWaySavesTheAddressItTook)
{
    addDeviceAndOpenSettings();
    answerLate(2200, 300);
    ASSERT_TRUE(pressUntilReceived(2200, [&] { saveModbusAddress(18); })) << trafficLog();
    closeWindow();
    EXPECT_EQ(heldAddress(), 18);
    EXPECT_EQ(savedDevices(*m_connection), "18") << trafficLog();
}

TEST_P(DeviceFollowTest, AnEntryRemovedWhileItsMoveIsOnItsWayStaysRemoved)
{
    addDeviceAndOpenSettings();
    answerLate(2200, 300);
    ASSERT_TRUE(pressUntilReceived(2200, [&] { saveModbusAddress(18); })) << trafficLog();
    removeOnConnectionPage(kAddress);
    ASSERT_TRUE(drainCommands());
    letClockRun(1000);
    // The device moved; its entry does not come back, in the list or the
    // file.
    EXPECT_TRUE(answersAt(18));
    EXPECT_TRUE(m_connection->endpointIds().empty()) << trafficLog();
    EXPECT_EQ(savedDevices(*m_connection), "");
}

// The device takes its new address, but its answer is lost (or comes long
// after the write's time-out): the write is not sent again, and the device
// is found where it now answers. Also a device that did not take the write, and one
// that answers nowhere, are said to be so.
// The device took its new address, but its answer was lost, or came after
// the time-out: it is looked for and followed, and the general block is not
// sent again.
TEST_P(DeviceFollowTest, AnAddressSaveWhoseAnswerIsLostFindsTheDeviceAtItsNewAddress)
{
    addDeviceAndOpenSettings();
    loseAnswer(2200);
    expectAddressSaveFollowedTo18();
}

TEST_P(DeviceFollowTest, AnAddressSaveAnsweredAfterTheTimeOutFindsTheDeviceAtItsNewAddress)
{
    addDeviceAndOpenSettings();
    SimFaults late;
    late.delayMs = 3000;
    late.onlyRegister = 2200;
    m_bus->setFaults(kAddress, late);
    expectAddressSaveFollowedTo18();
}

TEST_P(DeviceFollowTest, AnAddressSaveWhoseAnswerIsLostSaysTheDeviceDidNotTakeIt)
{
    addDeviceAndOpenSettings();
    // The write gets no answer and changes nothing.
    SimFaults lost;
    lost.silent = true;
    lost.onlyRegister = 2200;
    lost.onlyFirst = 1;
    m_bus->setFaults(kAddress, lost);
    saveModbusAddress(18);
    EXPECT_EQ(outcomeOf(L"btnApplyIdentifiers"), L"Устройство не приняло настройки и отвечает, как прежде, по адресу Modbus 17")
        << trafficLog();
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    closeWindow();
    EXPECT_EQ(savedDevices(*m_connection), "17");
}

TEST_P(DeviceFollowTest, AnAddressSaveWhoseAnswerIsLostSaysTheDeviceAnswersAtNeitherAddress)
{
    addDeviceAndOpenSettings();
    loseAnswer(2200);
    silence(18);
    saveModbusAddress(18);
    EXPECT_EQ(outcomeOf(L"btnApplyIdentifiers"), L"Устройство не отвечает ни по адресу Modbus 17, ни по адресу Modbus 18")
        << trafficLog();
    ASSERT_TRUE(drainUserCommands()) << trafficLog();
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    closeWindow();
    EXPECT_EQ(savedDevices(*m_connection), "17");
}

// The apply's first packet fails: the address block behind it is not sent.
TEST_P(DeviceFollowTest, AFailedPacketBeforeTheAddressBlockKeepsTheDeviceWhereItIs)
{
    addDeviceAndOpenSettings();
    SimFaults refuse;
    refuse.exceptionCode = 4;
    refuse.exceptionFunction = 0x10;
    refuse.onlyRegister = 5399; // the string commit
    m_bus->setFaults(kAddress, refuse);
    const std::size_t writes = m_bus->writeRequestCount(kAddress);
    saveModbusAddress(18);
    EXPECT_EQ(outcomeOf(L"btnApplyIdentifiers"), L"Отказ устройства");
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(m_bus->writeRequestCount(kAddress) - writes, 1u) << trafficLog();
    EXPECT_TRUE(answersAt(kAddress));
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    closeWindow();
    EXPECT_EQ(savedDevices(*m_connection), "17");
}

INSTANTIATE_TEST_SUITE_P(Lines, DeviceFollowTest, testing::Values(Line::Tcp, Line::Rtu), lineName);

// Sends the window an empty message from a thread of its own, one after
// another until the window is gone. A message loop held up by a wait
// answers none meanwhile: a message left unanswered for kGiveUpMs ends the
// pings and calls giveUp, which is to end what that wait waits for.
class WindowPings {
public:
    static constexpr UINT kGiveUpMs = 2000;

    WindowPings(HWND hwnd, std::function<void()> giveUp)
        : m_giveUp(std::move(giveUp)), m_thread([this, hwnd] { run(hwnd); })
    {
    }
    ~WindowPings()
    {
        m_stop = true;
        m_thread.join();
    }
    WindowPings(const WindowPings&) = delete;
    WindowPings& operator=(const WindowPings&) = delete;

    int answered() const { return m_answered; }
    bool gaveUp() const { return m_gaveUp; }

private:
    void run(HWND hwnd)
    {
        while (!m_stop && IsWindow(hwnd)) {
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, kGiveUpMs, &result)) {
                ++m_answered;
            } else if (IsWindow(hwnd)) {
                m_gaveUp = true;
                m_giveUp();
                return;
            }
            Sleep(2);
        }
    }

    std::function<void()> m_giveUp;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::atomic<bool> m_gaveUp{false};
    std::thread m_thread;
};

// The window closed some time (ms of the clock) after a moving write whose
// answer is lost: the close waits for the search, which finds the device
// where it answers, and the file lists it there. The window answers its
// messages meanwhile: as the close begins the clock stands still, so that
// the search under way waits while the window is asked to answer a few.
class CloseDuringSearchTest : public FollowFixture, public testing::WithParamInterface<std::tuple<Line, int>> {
protected:
    void SetUp() override { openLine(std::get<0>(GetParam())); }
};

TEST_P(CloseDuringSearchTest, TheFileListsTheDeviceWhereItAnswers)
{
    addDeviceAndOpenSettings();
    loseAnswer(2200);
    ASSERT_TRUE(pressUntilReceived(2200, [&] { saveModbusAddress(18); })) << trafficLog();
    if (const int ms = std::get<1>(GetParam()); ms > 0)
        letClockRun(ms);
    const HWND hwnd = window().hwnd();
    {
        // Also when the test ends early: the connections end on the clock.
        const struct ClockRuns {
            std::atomic<bool>& stopped;
            ~ClockRuns() { stopped = false; }
        } clockRuns{m_clockStopped};
        m_clockStopped = true;
        const WindowPings pings(hwnd, [this] { m_clockStopped = false; });
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        ASSERT_TRUE(pumpUntil([&] { return pings.answered() >= 10 || pings.gaveUp() || !IsWindow(hwnd); }));
        EXPECT_FALSE(pings.gaveUp()) << "the window answered nothing for " << WindowPings::kGiveUpMs
                                     << " ms while its close waited";
        m_clockStopped = false;
        // The window goes once its save landed.
        ASSERT_TRUE(pumpUntil([&] { return !IsWindow(hwnd); }));
    }
    EXPECT_EQ(heldAddress(), 18);
    EXPECT_EQ(savedDevices(*m_connection), "18") << trafficLog();
}

INSTANTIATE_TEST_SUITE_P(Lines, CloseDuringSearchTest,
                         testing::Combine(testing::Values(Line::Tcp, Line::Rtu), testing::Values(0, 300, 3000)),
                         [](const testing::TestParamInfo<std::tuple<Line, int>>& info) {
                             return (std::get<0>(info.param) == Line::Tcp ? "Tcp" : "Rtu") + std::string("After") +
                                    std::to_string(std::get<1>(info.param)) + "ms";
                         });

TEST_F(SerialFollowTest, AServersSaveEndsOnSuccessAndALaterResetIsStillFollowed)
{
    m_bus->setTiming(SimTiming{500, 2000});
    addDeviceAndOpenSettings([](SimDeviceSpec& spec) { spec.blocks[3800][9] = 117; });
    ASSERT_TRUE(tickUntil([&] { return ZelEndpoint(m_endpointId).factoryBlock().isLoaded(); }));
    ASSERT_TRUE(tickUntil([&] { return !element(L"snmp_trap_port")->hasAttribute(L"readonly"); }));
    element(L"snmp_trap_port")->setValue(L"1162");
    follow(pageUrl(L"@applyEthernet"));

    // The servers block restarts the device: the save is over once it runs
    // again, with every packet taken.
    ASSERT_TRUE(tickUntil([&] { return statusOf(L"btnApplyEthernet") != kSaving; }, 30000));
    EXPECT_EQ(statusOf(L"btnApplyEthernet"), L"Запись успешно произведена") << trafficLog();
    EXPECT_FALSE(logHas("Write Failure")) << trafficLog();
    std::vector<std::uint8_t> servers;
    m_bus->withDevice(kAddress, [&](SimDevice& d) { servers = d.block(4000); });
    ASSERT_EQ(servers.size(), 40u);
    EXPECT_EQ(servers[16] | servers[17] << 8, 1162);

    // The restart took the factory block out of the image; the settings
    // page or, failing that, the reset reads it again.
    ASSERT_TRUE(open(L"modal.html?op=rconn"));
    const int32_t moved = followedDevice();
    ASSERT_NE(moved, 0) << trafficLog();
    EXPECT_EQ(ZelEndpoint(moved).modbusAddress(), 117);
    EXPECT_EQ(savedDevices(*m_connection), "117");
}

TEST_F(SerialFollowTest, ANewServerModeKeepsTheEntryAtTheDevicesNetworkAddress)
{
    // The device's network address: a port of the simulator's server.
    SimTcpServer there(m_bus);
    ASSERT_TRUE(there.start());
    addDeviceAndOpenSettings([&](SimDeviceSpec& spec) {
        std::vector<std::uint8_t>& network = spec.blocks[2400];
        const std::uint8_t address[] = {127, 0, 0, 1};
        std::copy(std::begin(address), std::end(address), network.begin() + 6);
        network[10] = static_cast<std::uint8_t>(there.port());
        network[11] = static_cast<std::uint8_t>(there.port() >> 8);
    });
    ASSERT_TRUE(tickUntil([&] { return !element(L"eth_server_mode")->hasAttribute(L"disabled"); }));
    element(L"eth_server_mode")->selectIndex(1);
    follow(pageUrl(L"@applyEthernet"));
    ASSERT_TRUE(tickUntil([&] { return statusOf(L"btnApplyEthernet") != kSaving; }, 30000));
    EXPECT_EQ(statusOf(L"btnApplyEthernet"), L"Запись успешно произведена") << trafficLog();
    ASSERT_TRUE(drainCommands());

    // The serial line still reaches the device, and so does the network.
    const std::shared_ptr<ZelConnection> network = connectionTo(there.port());
    ASSERT_NE(network, nullptr);
    EXPECT_NE(network->endpointIdByAddress(kAddress), 0);
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    EXPECT_EQ(savedDevices(*network), "17");
}

TEST_F(SerialFollowTest, AFactoryBlockWithheldAtFirstIsReadBeforeTheReset)
{
    withholdReads(3800, 3); // every try of the settings page's read
    addDeviceAndOpenSettings([](SimDeviceSpec& spec) { spec.blocks[3800][9] = 117; });
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(element(L"f_modbus_id")->innerText(), L"нет данных");

    ASSERT_TRUE(open(L"modal.html?op=rconn"));
    const int32_t moved = followedDevice();
    ASSERT_NE(moved, 0) << trafficLog();
    EXPECT_EQ(ZelEndpoint(moved).modbusAddress(), 117);
    EXPECT_EQ(savedDevices(*m_connection), "117");
    EXPECT_FALSE(shown(L"reset_lost"));
}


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

TEST_F(SerialFollowTest, AFactoryBlockNeverReadLeavesTheEntryAndThePageSaysSo)
{
    withholdReads(3800, 0);
    addDeviceAndOpenSettings([](SimDeviceSpec& spec) { spec.blocks[3800][9] = 117; });
    ASSERT_TRUE(open(L"modal.html?op=rconn"));
    ASSERT_TRUE(tickUntil([&] { return shown(L"reset_lost"); }, 30000)) << trafficLog();
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    EXPECT_NE(trafficLog().find("Device #17 went back to its factory connection settings, which were not read: "
                                "it may now answer at another address."),
              std::string::npos)
        << trafficLog();
    // Nobody answers at 17 any more: nothing is polled there.
    EXPECT_EQ(queuedFor(kAddress), 0u);

    // The page offers the scan that finds the device again.
    const std::wstring scan = L"@scan" + std::to_wstring(m_connection->id());
    EXPECT_EQ(element(L"ref_scan")->attribute(L"href").value_or(L""), scan);
    follow(pageUrl(scan));
    EXPECT_TRUE(tickUntil([&] { return m_connection->operationInfo().name == "scan"; }));
}

TEST_F(NetworkFollowTest, ANewNetworkAddressMovesTheDeviceToTheConnectionThere)
{
    // The device's new address: another port of the simulator's server.
    SimTcpServer there(m_bus);
    ASSERT_TRUE(there.start());
    addDeviceAndOpenSettings();
    ASSERT_TRUE(networkFieldsFilled());
    saveNetworkAddress(there.port());

    // Once the device took the address, it has an entry there, without a
    // scan.
    std::shared_ptr<ZelConnection> moved;
    ASSERT_TRUE(tickUntil([&] { return (moved = connectionTo(there.port())) != nullptr; })) << trafficLog();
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

TEST_F(NetworkFollowTest, AWindowClosedWhileTheDeviceRestartsListsItAtItsNewNetworkAddress)
{
    SimTcpServer there(m_bus);
    ASSERT_TRUE(there.start());
    addDeviceAndOpenSettings();
    ASSERT_TRUE(networkFieldsFilled());
    saveNetworkAddress(there.port());
    ASSERT_TRUE(restartBegun()) << trafficLog();
    closeWindow();
    EXPECT_EQ(savedDevices(PeerDescriptor{"TCP", "127.0.0.1", there.port(), 0}), "17");
    EXPECT_EQ(savedDevices(*m_connection), "");
}

TEST_F(NetworkFollowTest, AWindowClosedWhileTheNetworkWriteIsOnItsWayListsTheDeviceAtItsNewAddress)
{
    SimTcpServer there(m_bus);
    ASSERT_TRUE(there.start());
    addDeviceAndOpenSettings();
    ASSERT_TRUE(networkFieldsFilled());
    answerLate(2400, 300);
    ASSERT_TRUE(pressUntilReceived(2400, [&] { saveNetworkAddress(there.port()); })) << trafficLog();
    closeWindow();
    EXPECT_EQ(savedDevices(PeerDescriptor{"TCP", "127.0.0.1", there.port(), 0}), "17") << trafficLog();
    EXPECT_EQ(savedDevices(*m_connection), "");
}

TEST_F(NetworkFollowTest, AnEntryRemovedWhileItsNetworkMoveIsOnItsWayGetsNoConnectionThere)
{
    SimTcpServer there(m_bus);
    ASSERT_TRUE(there.start());
    addDeviceAndOpenSettings();
    ASSERT_TRUE(networkFieldsFilled());
    answerLate(2400, 300);
    ASSERT_TRUE(pressUntilReceived(2400, [&] { saveNetworkAddress(there.port()); }))
        << statusOf(L"btnApplyEthernet") << "\n" << trafficLog();
    removeOnConnectionPage(kAddress);
    ASSERT_TRUE(drainCommands());
    letClockRun(1000);
    EXPECT_EQ(connectionTo(there.port()), nullptr) << trafficLog();
    EXPECT_EQ(savedDevices(PeerDescriptor{"TCP", "127.0.0.1", there.port(), 0}), "<none>");
    EXPECT_EQ(savedDevices(*m_connection), "");
}

// A save still queued when its device is removed is not sent.
TEST_F(NetworkFollowTest, ARemovedEntrysQueuedMoveIsNotSent)
{
    addDeviceAndOpenSettings();
    const std::size_t writes = m_bus->writeRequestCount(kAddress);
    {
        // The connection's thread waits for the lock: nothing is sent yet.
        std::lock_guard<std::recursive_mutex> hold(m_connection->mutex());
        saveModbusAddress(18);
        removeOnConnectionPage(kAddress);
    }
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(m_bus->writeRequestCount(kAddress), writes);
    EXPECT_TRUE(answersAt(kAddress));
    EXPECT_TRUE(m_connection->endpointIds().empty());
    EXPECT_EQ(savedDevices(*m_connection), "");
}

// Each place is a network address of its own: the device answers only at
// the one its network block names.
TEST_F(NetworkFollowTest, ANetworkSaveWhoseAnswerIsLostFindsTheDeviceAtItsNewAddress)
{
    SimTcpServer there(m_bus);
    ASSERT_TRUE(there.start());
    m_server.answerOnlyAtOwnAddress();
    there.answerOnlyAtOwnAddress();
    addDeviceAndOpenSettings([&](SimDeviceSpec& spec) { atNetworkAddress(spec, m_server.port()); });
    ASSERT_TRUE(networkFieldsFilled());
    loseAnswer(2400);
    saveNetworkAddress(there.port());
    EXPECT_EQ(outcomeOf(L"btnApplyEthernet"),
              L"Запись успешно произведена: устройство отвечает по адресу 127.0.0.1:" + std::to_wstring(there.port()))
        << trafficLog();
    const std::shared_ptr<ZelConnection> moved = connectionTo(there.port());
    ASSERT_NE(moved, nullptr) << trafficLog();
    EXPECT_NE(moved->endpointIdByAddress(kAddress), 0);
    EXPECT_TRUE(m_connection->endpointIds().empty());
    EXPECT_EQ(savedDevices(*moved), "17");
    EXPECT_EQ(savedDevices(*m_connection), "");
}

TEST_F(NetworkFollowTest, AWindowClosedBeforeTheNetworkSaveWasWrittenListsTheDeviceOnceWhereItWas)
{
    SimTcpServer there(m_bus);
    ASSERT_TRUE(there.start());
    addDeviceAndOpenSettings();
    ASSERT_TRUE(networkFieldsFilled());
    {
        // The connection's thread waits for the lock: nothing reaches the
        // device before the window is closed.
        std::lock_guard<std::recursive_mutex> hold(m_connection->mutex());
        saveNetworkAddress(there.port());
        SendMessageW(window().hwnd(), WM_CLOSE, 0, 0);
    }
    // The save at close reads the connection's devices under its lock.
    const HWND hwnd = window().hwnd();
    ASSERT_TRUE(pumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(savedDevices(*m_connection), "17");
    EXPECT_EQ(savedDevices(PeerDescriptor{"TCP", "127.0.0.1", there.port(), 0}), "<none>");
}

TEST_F(SerialFollowTest, ADeviceSilentAfterItsResetEndsTheResetWithAFailure)
{
    addDeviceAndOpenSettings([](SimDeviceSpec& spec) { spec.blocks[3800][9] = 117; });
    ASSERT_TRUE(tickUntil([&] { return ZelEndpoint(m_endpointId).factoryBlock().isLoaded(); }));
    silence(117); // restarted there, the device does not answer
    ASSERT_TRUE(open(L"modal.html?op=rconn"));
    ASSERT_TRUE(tickUntil([&] { return shown(L"btn_done"); }, 30000)) << trafficLog();
    EXPECT_TRUE(shown(L"reset_fail"));
    EXPECT_TRUE(shown(L"reset_silent"));
    EXPECT_EQ(element(L"reset_silent_text")->innerText(), L"Устройство не отвечает после перезапуска по адресу Modbus 117.");
    // The restart is not done.
    EXPECT_EQ(element(L"r4")->className().find(L"done"), std::wstring::npos) << element(L"r4")->className();
    EXPECT_EQ(element(L"ref_devedit")->innerText(), L"Назад");
}

TEST_F(SerialFollowTest, AWindowClosedDuringASpeedChangeLogsTheSpeedTheDeviceNowHas)
{
    addDeviceAndOpenSettings();
    answerLate(2200, 300);
    ASSERT_TRUE(pressUntilReceived(2200, [&] {
        chooseOption(*element(L"rs485_baud_rate"), L"9600");
        follow(pageUrl(L"@applyIdentifiers"));
    })) << trafficLog();
    closeWindow();
    EXPECT_TRUE(logHas("#17 on " + m_connection->peer().address + " now answers at 9600 bit/s; its connection's speed is "
                       "19200 bit/s"))
        << logText();
}

// The speed belongs to the serial line: the user is told to change it there.
TEST_F(SerialFollowTest, ANewSpeedSavedIsToldWithTheWayToTheConnectionPage)
{
    addDeviceAndOpenSettings();
    chooseOption(*element(L"rs485_baud_rate"), L"9600");
    follow(pageUrl(L"@applyIdentifiers"));
    ASSERT_TRUE(tickUntil([&] { return statusOf(L"btnApplyIdentifiers") != kSaving; }, 30000)) << trafficLog();
    EXPECT_EQ(statusOf(L"btnApplyIdentifiers"),
              L"Запись успешно произведена. Устройство будет отвечать на скорости 9600 бит/с: измените скорость "
              L"соединения на странице соединения.");
    EXPECT_EQ(linksIn(L"btnApplyIdentifiers_status"),
              std::vector<std::wstring>{L"connect.html?editConn" + std::to_wstring(m_connection->id())});
}

TEST_F(SerialFollowTest, AResetToAnotherFactorySpeedIsToldWithTheWayToTheConnectionPage)
{
    addDeviceAndOpenSettings([](SimDeviceSpec& spec) { spec.blocks[3800][8] = 8; }); // 9600 bit/s
    ASSERT_TRUE(tickUntil([&] { return ZelEndpoint(m_endpointId).factoryBlock().isLoaded(); }));
    ASSERT_TRUE(open(L"modal.html?op=rconn"));
    ASSERT_TRUE(tickUntil([&] { return shown(L"btn_done"); }, 30000)) << trafficLog();
    EXPECT_TRUE(shown(L"reset_speed"));
    EXPECT_FALSE(shown(L"reset_fail"));
    // The device was asked at its new speed, and answered there.
    EXPECT_NE(trafficLog().find("Asking at #17 on " + m_connection->peer().address + " at 9600 bit/s"),
              std::string::npos)
        << trafficLog();
    EXPECT_EQ(element(L"reset_speed_text")->innerText(),
              L"Устройство будет отвечать на скорости 9600 бит/с: измените скорость соединения на странице "
              L"соединения.");
    EXPECT_EQ(linksIn(L"reset_speed_text"),
              std::vector<std::wstring>{L"connect.html?editConn" + std::to_wstring(m_connection->id())});
}

// A reset to a factory speed other than the line's asks the device there:
// silent there, the reset fails, and the device keeps its entry.
TEST_F(SerialFollowTest, ADeviceSilentAtItsFactorySpeedEndsTheResetWithAFailure)
{
    addDeviceAndOpenSettings([](SimDeviceSpec& spec) {
        spec.blocks[3800][8] = 8; // 9600 bit/s
        spec.blocks[3800][9] = 117;
    });
    ASSERT_TRUE(tickUntil([&] { return ZelEndpoint(m_endpointId).factoryBlock().isLoaded(); }));
    silence(117); // restarted there, the device does not answer
    ASSERT_TRUE(open(L"modal.html?op=rconn"));
    ASSERT_TRUE(tickUntil([&] { return shown(L"btn_done"); }, 30000)) << trafficLog();
    EXPECT_TRUE(shown(L"reset_fail"));
    EXPECT_EQ(element(L"reset_silent_text")->innerText(),
              L"Устройство не отвечает после перезапуска по адресу Modbus 117 на скорости 9600 бит/с.");
    EXPECT_EQ(element(L"r4")->className().find(L"done"), std::wstring::npos) << element(L"r4")->className();
    EXPECT_NE(trafficLog().find("Asking at #117 on " + m_connection->peer().address + " at 9600 bit/s"),
              std::string::npos)
        << trafficLog();
    ASSERT_TRUE(drainCommands());
    // No entry for a device that never answered at 117.
    EXPECT_EQ(m_connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    closeWindow();
    EXPECT_EQ(savedDevices(*m_connection), "17");
}

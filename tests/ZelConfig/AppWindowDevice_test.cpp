// Devices on a simulated line: the polls the window queues when a header
// arrives and when a device is chosen, and the events that reach the page.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "AppWindowFixture.h"
#include "SimDeviceLine.h"
#include "support/dom/HtmlText.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"

using apptest::AppWindowTest;

namespace {

// Drives AppWindow against SimDeviceLine lines whose connections run their own threads, and checks
// the periodic polls in each connection's request queue, the page's tabs and cells, and commands
// followed from page links. Helpers find a queue entry by tag, wait for one while ticking the
// window, add an endpoint by Modbus address and write a model code into an endpoint's header under
// the connection's mutex. Two scans over the model catalogue pick codes by kind or by capability,
// so tests follow the catalogue instead of fixed models. Waits go through SimDeviceLine::waitFor,
// as connection threads act after the window's calls return.
class AppWindowDeviceTest : public AppWindowTest {
protected:
    AppWindowDeviceTest()
    {
        // A stub main page with one span is loaded for every test, then the window is ticked once.
        m_pages[L"main.html"] = L"<span id=module_name></span>";
        tick();
    }

    static std::optional<RequestQueueEntry> queued(const SimDeviceLine& line, const std::string& tag)
    {
        for (const RequestQueueEntry& entry : line.connection()->requestQueue()) {
            if (entry.tag == tag)
                return entry;
        }
        return std::nullopt;
    }
    std::optional<RequestQueueEntry> queued(const std::string& tag) const { return queued(m_line, tag); }
    bool waitForQueued(const SimDeviceLine& line, const std::string& tag)
    {
        // Each check ticks the window before looking at the queue, so the wait also covers polls
        // the window queues in answer to connection events.
        return SimDeviceLine::waitFor([&] {
            tick();
            return queued(line, tag).has_value();
        });
    }
    bool waitForQueued(const std::string& tag) { return waitForQueued(m_line, tag); }
    static int32_t addEndpoint(const SimDeviceLine& line, uint8_t address)
    {
        // Posting is asynchronous; the id is read again after the wait, so a wait that ran out
        // returns 0.
        line.connection()->postAddEndpoint(address);
        SimDeviceLine::waitFor([&] { return line.connection()->endpointIdByAddress(address) != 0; });
        return line.connection()->endpointIdByAddress(address);
    }
    bool isHidden(const wchar_t* id) const
    {
        // Checks the element's own style, not its parent's; an absent element counts as not
        // hidden.
        return element(id) && element(id)->styleText().find(L"none") != std::wstring::npos;
    }
    // Gives the device at address the header of a model, as if it had been read.
    static void setModel(const SimDeviceLine& line, uint8_t address, ModelCode code)
    {
        const auto& connection = line.connection();
        // The connection thread works on the same endpoints, so the header is written under its
        // recursive mutex; bytes 4 and 5 take the type and variant.
        std::lock_guard<std::recursive_mutex> lock(connection->mutex());
        auto& header = connection->endpointByAddress(address)->m_header.bytes();
        header[4] = code.type;
        header[5] = code.variant;
        header[6] = 1;
    }

    SimDeviceLine m_line;
};

// One catalogue model of every kind there is: with and without coils,
// with and without the GSM unit.
std::vector<ModelCode> modelsOfEveryKind()
{
    // seen is indexed [has coils][has GSM], so at most four codes come out, each the first of its
    // kind in the scan order 'c'..'m' by 'A'..'Z'.
    std::vector<ModelCode> codes;
    bool seen[2][2] = {};
    for (uint8_t type = 'c'; type <= 'm'; ++type) {
        for (uint8_t variant = 'A'; variant <= 'Z'; ++variant) {
            const DeviceModel& model = findDeviceModel({type, variant});
            // Entries without a name or with no capability bits do not count as catalogue models
            // here.
            if (model.m_name.empty() || model.m_capabilities == 0)
                continue;
            bool& kind = seen[model.m_coilsArea.count != 0][model.hasCapability(DeviceCapability::kGsm)];
            if (!kind)
                codes.push_back({type, variant});
            kind = true;
        }
    }
    return codes;
}

// The first catalogue model with every capability of mask.
std::optional<ModelCode> findModel(uint32_t mask)
{
    // Same scan order as modelsOfEveryKind; returns the first code for which hasCapability(mask)
    // holds.
    for (uint8_t type = 'c'; type <= 'm'; ++type) {
        for (uint8_t variant = 'A'; variant <= 'Z'; ++variant) {
            if (findDeviceModel({type, variant}).hasCapability(mask))
                return ModelCode{type, variant};
        }
    }
    return std::nullopt;
}

} // namespace

TEST_F(AppWindowDeviceTest, AHeaderReadStartsTheDevicesStatePolls)
{
    const int32_t endpointId = m_line.addDevice(DeviceFixture::kAddress);
    ASSERT_NE(endpointId, 0);
    m_line.connection()->postLoad();
    // postLoad reads the headers; the flags poll appearing afterwards shows that the window
    // handled the header.
    ASSERT_TRUE(waitForQueued("-flags17"));

    const RequestQueueEntry flags = *queued("-flags17");
    EXPECT_EQ(flags.pdu, (std::vector<uint8_t>{4, 0, 111, 0, 3}));
    // Flags are polled every 1700 ms whether or not the device is the active one.
    EXPECT_EQ(flags.periodMs, 1700);
    EXPECT_FALSE(flags.onlyWhenActive);
    const DeviceModel& model = findDeviceModel({DeviceFixture::kType, DeviceFixture::kVariant});
    // The states poll, every 2500 ms, is expected only when the fixture's model has a trigger
    // states area.
    if (model.m_triggerStatesArea.count != 0) {
        ASSERT_TRUE(waitForQueued("-states17"));
        EXPECT_EQ(queued("-states17")->periodMs, 2500);
    }
    EXPECT_TRUE(logHas("Connected to endpoint: " + std::to_string(endpointId) + " name: "));
    EXPECT_TRUE(logHas(" Modbus ID:17"));
}

TEST_F(AppWindowDeviceTest, ChoosingADeviceQueuesTheLivePollsItsModelHas)
{
    const std::vector<ModelCode> codes = modelsOfEveryKind();
    ASSERT_GE(codes.size(), 2u);
    const uint8_t address = 31;
    // A fresh line per model keeps the queues apart; every line uses address 31.
    for (const ModelCode code : codes) {
        SimDeviceLine line;
        line.connection()->postAddEndpoint(address);
        ASSERT_TRUE(SimDeviceLine::waitFor([&] { return line.connection()->endpointIdByAddress(address) != 0; }));
        const int32_t endpointId = line.connection()->endpointIdByAddress(address);
        setModel(line, address, code);

        window().setActiveDevice(endpointId);
        EXPECT_EQ(AppWindowTestAccess::activeEndpointId(window()), endpointId);
        EXPECT_EQ(line.connection()->activeAddress(), address);
        const DeviceModel& model = findDeviceModel(code);
        // The connection queues them in order; the last one closes the set.
        ASSERT_TRUE(waitForQueued(line, model.hasCapability(DeviceCapability::kGsm) ? "-SIMSTATES" : "-RTC"));
        // The clock poll every 15 s is active-only, addressed to the chosen device and queued for
        // every model.
        const auto clock = queued(line, "-RTC");
        EXPECT_EQ(clock->pdu, (std::vector<uint8_t>{3, 0, 1, 0, 3}));
        EXPECT_EQ(clock->periodMs, 15000);
        EXPECT_TRUE(clock->onlyWhenActive);
        EXPECT_EQ(clock->address, address);
        // Inputs are expected when either input area is non-empty, coils when the coils area is,
        // SIM states only with GSM.
        const bool hasInputs = model.m_allInputsArea.count != 0 || model.m_inputsArea.count != 0;
        EXPECT_EQ(queued(line, "-INPUTS").has_value(), hasInputs);
        EXPECT_EQ(queued(line, "-COILS").has_value(), model.m_coilsArea.count != 0);
        EXPECT_EQ(queued(line, "-SIMSTATES").has_value(), model.hasCapability(DeviceCapability::kGsm));
        if (const auto coils = queued(line, "-COILS")) {
            EXPECT_EQ(coils->pdu[0], 1);
            EXPECT_EQ(coils->periodMs, 1330);
        }
        if (const auto sim = queued(line, "-SIMSTATES")) {
            EXPECT_EQ(sim->pdu, (std::vector<uint8_t>{4, 0, 201, 0, 8}));
        }
    }
}

TEST_F(AppWindowDeviceTest, ConfigurationEventsOfOtherDevicesLeaveThePageAlone)
{
    m_line.connection()->postAddEndpoint(5);
    ASSERT_TRUE(SimDeviceLine::waitFor([&] { return m_line.connection()->endpointIdByAddress(5) != 0; }));
    const int32_t endpointId = m_line.connection()->endpointIdByAddress(5);
    // Making address 5 active is what lets +FACT@5 events count.
    window().setActiveDevice(endpointId);

    // The factory block of any device at the active device's address counts.
    SimDeviceLine other;
    // The event comes from another connection yet matches on address 5 alone and is logged;
    // +FACT@6 on the active line leaves the log unchanged.
    window().onDeviceEvent("+FACT@5", other.connection());
    EXPECT_TRUE(logHas("Received FactorySettings for [5]"));
    const std::string before = logText();
    window().onDeviceEvent("+FACT@6", m_line.connection());
    EXPECT_EQ(logText(), before);
}

TEST_F(AppWindowDeviceTest, SettingsPageShowsTheTabsOfTheDeviceAndItsLine)
{
    // Needs a model with both factory reset and Ethernet, so the Ethernet tab shows on every line
    // type.
    const std::optional<ModelCode> resettable = findModel(DeviceCapability::kFactoryReset | DeviceCapability::kEthernet);
    ASSERT_TRUE(resettable);
    const struct {
        const char* line;
        bool resetShown;
    } cases[] = {{"RTU", true}, {"TCP", false}, {"WIN", true}};
    for (const auto& c : cases) {
        // All three cases reuse m_line, changing only its peer type; the reset tab is expected
        // hidden on TCP alone.
        m_line.setPeerType(c.line);
        const int32_t endpointId = addEndpoint(m_line, 9);
        setModel(m_line, 9, *resettable);
        AppWindowTestAccess::activeEndpointId(window()) = endpointId;
        ASSERT_TRUE(open(L"edit_device.html"));
        EXPECT_EQ(isHidden(L"resetTab"), !c.resetShown) << c.line;
        EXPECT_FALSE(isHidden(L"ethernetTab"));
        // The SIM tab follows the model's GSM capability.
        EXPECT_EQ(isHidden(L"simTab"), !findDeviceModel(*resettable).hasCapability(DeviceCapability::kGsm));
        EXPECT_TRUE(logHas("(endpoint:" + std::to_string(endpointId) + ") AppWindow::onEditDeviceLoaded begin"));
    }

    // Without a connection every optional tab is hidden.
    AppWindowTestAccess::activeEndpointId(window()) = 0;
    ASSERT_TRUE(open(L"edit_device.html"));
    for (const wchar_t* tab : {L"ethernetTab", L"secTab", L"simTab", L"resetTab"})
        EXPECT_TRUE(isHidden(tab)) << tab;
}

TEST_F(AppWindowDeviceTest, ConnectionStateCellsFollowTheirConnection)
{
    // The page draws the connection's row into the connections table; the
    // other cells stand beside it there.
    m_pages[L"main.html"] = L"<div id=conns></div>";
    ASSERT_TRUE(open(L"main.html"));
    fakedom::Node* connections = element(L"conns");
    ASSERT_NE(connections, nullptr);
    // Cells added by hand after the load: one with an unknown numeric id, one non-numeric, one
    // with an eleven-digit number and one with no number.
    for (std::shared_ptr<fakedom::Node>& cell :
         fakedom::parseHtmlFragment(L"<span id=conn_state_999>x</span><span id=conn_state_x>x</span>"
                                    L"<span id=conn_state_99999999999>x</span><span id=conn_state_>x</span>"))
        connections->appendChild(std::move(cell));
    window().refreshLiveValues();
    const fakedom::Node* own = element((L"conn_state_" + std::to_wstring(m_line.connection()->id())).c_str());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->innerText(), L"");
    // Only the well-formed number with no connection gets a state text, "Не подключено"; the other
    // three keep their x.
    EXPECT_EQ(element(L"conn_state_999")->innerText(), L"Не подключено");
    EXPECT_EQ(element(L"conn_state_x")->innerText(), L"x");
    EXPECT_EQ(element(L"conn_state_99999999999")->innerText(), L"x");
    EXPECT_EQ(element(L"conn_state_")->innerText(), L"x");
}

TEST_F(AppWindowDeviceTest, ReloadMessageLoadsEveryConnection)
{
    const int32_t endpointId = m_line.addDevice(DeviceFixture::kAddress);
    ASSERT_NE(endpointId, 0);
    // The model name stays empty until headers are loaded; SendMessageW hands over the reload
    // synchronously, but loading ends later on the connection thread, hence the wait.
    EXPECT_EQ(ZelEndpoint(endpointId).modelName(), L"");
    SendMessageW(window().hwnd(), AppWindow::WM_RELOAD_CONNECTIONS, 0, 0);
    EXPECT_TRUE(SimDeviceLine::waitFor([&] { return ZelEndpoint(endpointId).modelName() == DeviceFixture::kModelName; }));
}

TEST_F(AppWindowDeviceTest, EraseCommandRemovesTheConnection)
{
    SimDeviceLine doomed;
    const int32_t id = doomed.connection()->id();
    // The link puts the connection id between eraseConn and a trailing x; only that connection
    // goes, m_line's stays.
    EXPECT_FALSE(follow(pageUrl(L"main.html@eraseConn" + std::to_wstring(id) + L"x")));
    EXPECT_FALSE(ZelConnection::findById(id));
    EXPECT_TRUE(ZelConnection::findById(m_line.connection()->id()));
}

TEST_F(AppWindowDeviceTest, CoilCommandSwitchesTheOutputOfAKnownDevice)
{
    const int32_t endpointId = m_line.addDevice(DeviceFixture::kAddress);
    ASSERT_NE(endpointId, 0);
    // COIL_ON_ carries the endpoint id and, after the colon, the coil number; the log line appears
    // at once, the simulated device's coil turns on later.
    EXPECT_FALSE(follow(pageUrl(L"main.html@COIL_ON_" + std::to_wstring(endpointId) + L":702")));
    EXPECT_TRUE(logHas("Set coil 702 to 1"));
    bool on = false;
    EXPECT_TRUE(SimDeviceLine::waitFor([&] {
        // Reads the coil from the simulated bus device on every check of the wait.
        m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& device) { on = device.coil(702); });
        return on;
    }));
}

// The connection page on the real connect.html: its forms, its device list
// and its commands, against connections whose devices never answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AppWindowFixture.h"
#include "ScratchFolder.h"
#include "SelectChoice.h"
#include "SilentConnections.h"
#include "ZelConfig/ComPortList.h"
#include "ZelConfig/Configuration.h"
#include "ZelConfig/ConfigurationText.h"
#include "ZelConfig/PortReleaseWait.h"

namespace {

// The last port's names are markup characters, which the list shows as text.
std::vector<ComPortEntry> threePorts()
{
    // The third port's name and description hold <, >, & and quotes; NewRtuConnectionListsThePorts
    // expects them back verbatim as option text and option value, so the page must not read them
    // as markup.
    return {{L"COM3", L"USB Serial Port (COM3)"}, {L"COM77", L"RS-485 (COM77)"}, {L"COM<9>", L"A & <b>\"B\"</b>"}};
}

// Fixture over the app window test: every test sees the three ports above as the system's COM
// ports and a port release wait of zero, and reads the fake DOM of the loaded page through the
// helpers below.
class ConnectPageTest : public apptest::AppWindowTest {
protected:
    ConnectPageTest()
    {
        // Both setters return the earlier setting, which is kept so the destructor can put it back
        // after the test.
        m_previousLister = setComPortLister(&threePorts);
        m_previousWait = setPortReleaseWaitMs(0);
    }
    ~ConnectPageTest() override
    {
        // Connections a test opened, including any left behind by a failed assertion, are dropped
        // before the global settings are restored, so the next test starts with none.
        removeAllConnections();
        setComPortLister(m_previousLister);
        setPortReleaseWaitMs(m_previousWait);
    }

    // Compares against the inline style with every space removed, so "display: none" and
    // "display:none" both match; a missing node matches nothing.
    bool shownAs(const fakedom::Node* node, const wchar_t* display) const
    {
        if (!node)
            return false;
        std::wstring style;
        for (wchar_t c : node->styleText()) {
            if (c != L' ')
                style += c;
        }
        return style.find(std::wstring(L"display:") + display) != std::wstring::npos;
    }
    // isShown and isHidden are not opposites: an element with no display rule in its style, or no
    // element at all, fails both.
    bool isShown(const wchar_t* id) const { return shownAs(element(id), L"initial"); }
    bool isHidden(const wchar_t* id) const { return shownAs(element(id), L"none"); }
    // Only the attribute's presence counts, whatever its value; a missing element is reported as
    // enabled.
    bool isDisabled(const wchar_t* id) const { return element(id) && element(id)->hasAttribute(L"disabled"); }

    // A missing element reads as "?", which makes a comparison fail instead of crashing; setValue,
    // unlike value, assumes the element exists.
    std::wstring value(const wchar_t* id) const { return element(id) ? element(id)->value() : L"?"; }
    void setValue(const wchar_t* id, const wchar_t* text) { element(id)->setValue(text); }

    // The options as shown, with their no-break spaces as blanks.
    std::vector<std::wstring> optionTexts(const wchar_t* id) const
    {
        // One text per option, in list order, so index 0 is the first option of the select.
        std::vector<std::wstring> texts;
        for (const fakedom::Node* option : element(id)->options()) {
            texts.push_back(option->innerText());
            for (wchar_t& c : texts.back()) {
                // The expected texts in the tests are written with plain blanks, so no-break
                // spaces are turned into spaces before comparing.
                if (c == L'\u00A0')
                    c = L' ';
            }
        }
        return texts;
    }
    bool marked(const wchar_t* id) const
    {
        // A substring test on the class name, so "errhilite" among other classes still counts as
        // marked.
        return element(id) && element(id)->className().find(L"errhilite") != std::wstring::npos;
    }

    // The device cells of "knownDevices", row by row.
    std::vector<std::vector<std::wstring>> deviceRows() const
    {
        std::vector<std::vector<std::wstring>> rows;
        // Each tr gives one inner vector, even if it has no td cells, so the row count equals the
        // number of table rows.
        for (const fakedom::Node* row : element(L"knownDevices")->descendants(L"tr")) {
            rows.emplace_back();
            for (const fakedom::Node* cell : row->descendants(L"td"))
                rows.back().push_back(cell->innerText());
        }
        return rows;
    }

    bool onMainPage() const { return page() && apptest::pageFileOf(page()->url()) == L"main.html"; }

    // The id of the connection the page edits; the tests expect 0 when the page makes a new
    // connection or the link named no connection.
    int32_t connectIndex() { return AppWindowTestAccess::connectIndex(window()); }

    // Waits (real time, at most 5 s) until the condition holds.
    template <class Condition>
    static bool eventually(Condition condition)
    {
        // 500 tries 10 ms apart bound the wait to about 5 s; the check after the loop gives the
        // condition one last chance after the final sleep.
        for (int i = 0; i < 500; ++i) {
            if (condition())
                return true;
            Sleep(10);
        }
        return condition();
    }

private:
    ComPortLister m_previousLister = nullptr;
    uint32_t m_previousWait = 0;
};

TEST_F(ConnectPageTest, NewRtuConnectionListsThePorts)
{
    ASSERT_TRUE(open(L"connect.html?addRtu"));
    EXPECT_TRUE(isShown(L"connRtu"));
    EXPECT_TRUE(isHidden(L"connEthernet"));
    EXPECT_TRUE(isHidden(L"existing_devices"));
    EXPECT_TRUE(isDisabled(L"btn_scan"));
    // The first option is the no-port entry, then each listed port as "name | description";
    // selected index 0 means no port has been chosen yet.
    EXPECT_EQ(optionTexts(L"com_list"), (std::vector<std::wstring>{L"Не подключено", L"COM3 | USB Serial Port (COM3)",
                                                                   L"COM77 | RS-485 (COM77)",
                                                                   L"COM<9> | A & <b>\"B\"</b>"}));
    EXPECT_EQ(element(L"com_list")->options()[2]->optionValue(), L"COM77");
    EXPECT_EQ(element(L"com_list")->options()[3]->optionValue(), L"COM<9>");
    EXPECT_EQ(element(L"com_list")->selectedIndex(), 0);
    // The default speed is read as the value of the selected baud_rate option.
    EXPECT_EQ(element(L"baud_rate")->options()[static_cast<size_t>(element(L"baud_rate")->selectedIndex())]->optionValue(),
              L"19200");
    // The kind is 1 for the RTU form here and 2 for the Ethernet form, as the Ethernet test
    // expects.
    EXPECT_EQ(AppWindowTestAccess::connectKind(window()), 1);
    EXPECT_EQ(connectIndex(), 0);
}

TEST_F(ConnectPageTest, EditedRtuConnectionShowsItsPortAndSpeed)
{
    // Every speed the devices take is offered.
    for (const int32_t speed : {9600, 14400, 28800, 76800}) {
        // Each speed gets its own connection, removed at the end of the pass, so every pass starts
        // from an empty list.
        const auto rtu = openSilentConnection({"RTU", "COM77", 0, speed});
        ASSERT_TRUE(rtu);
        ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(rtu->id())));
        EXPECT_EQ(connectIndex(), rtu->id());
        // Index 2 is COM77: index 0 is the no-port entry and index 1 is COM3.
        EXPECT_EQ(element(L"com_list")->selectedIndex(), 2);
        // SelectField reads the speed through the window's own element access rather than the fake
        // DOM helpers.
        EXPECT_EQ(SelectField(window().m_ie.getElementById(L"baud_rate", 1)).value(), std::to_wstring(speed));
        EXPECT_TRUE(isShown(L"existing_devices"));
        EXPECT_FALSE(isDisabled(L"btn_scan"));
        removeAllConnections();
    }
}

TEST_F(ConnectPageTest, EditedRtuConnectionKeepsAPortTheSystemNoLongerLists)
{
    const auto rtu = openSilentConnection({"RTU", "COM12", 0, 9600});
    ASSERT_TRUE(rtu);
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(rtu->id())));
    // COM12 is not among the listed ports, yet the edited connection uses it, so it is appended
    // after them.
    EXPECT_EQ(optionTexts(L"com_list").back(), L"COM12 | не найден в системе");
    // 4 = the no-port entry + three listed ports, so the appended COM12 is both last and selected.
    EXPECT_EQ(element(L"com_list")->selectedIndex(), 4);
    EXPECT_EQ(SelectField(window().m_ie.getElementById(L"com_list", 1)).value(), L"COM12");
}

TEST_F(ConnectPageTest, NewEthernetConnectionStartsFromTheDefaults)
{
    ASSERT_TRUE(open(L"connect.html?addEth"));
    EXPECT_TRUE(isShown(L"connEthernet"));
    EXPECT_TRUE(isHidden(L"connRtu"));
    EXPECT_EQ(value(L"ip_addr"), L"192.168.1.240");
    EXPECT_EQ(value(L"ip_port"), L"502");
    EXPECT_EQ(AppWindowTestAccess::connectKind(window()), 2);
}

TEST_F(ConnectPageTest, WrongParametersReturnToTheMainPage)
{
    ASSERT_TRUE(open(L"connect.html?addEth"));
    // The load handler is called directly with a query that neither adds nor edits, which the
    // window logs and answers by going back to the main page.
    window().onConnectPageLoaded(pageUrl(L"connect.html?nothing"));
    EXPECT_TRUE(logHas("Connection UI: wrong parameters"));
    EXPECT_TRUE(onMainPage());
}

TEST_F(ConnectPageTest, LinkToAGoneConnectionEditsNothing)
{
    const auto kept = openSilentConnection({"TCP", "127.0.0.1", 1502, 0});
    ASSERT_TRUE(kept);
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(kept->id())));
    // No connection has id 999, so the earlier edit's index is reset to 0 instead of being kept.
    ASSERT_TRUE(open(L"connect.html?editConn999"));
    EXPECT_EQ(connectIndex(), 0);
    EXPECT_TRUE(onMainPage());
    EXPECT_TRUE(logHas("Connection UI: wrong parameters"));

    // Applying whatever form is left must not drop the connection of the
    // earlier visit.
    window().applyEthernetConnection();
    EXPECT_NE(ZelConnection::findById(kept->id()), nullptr);
}

TEST_F(ConnectPageTest, DevicesSortedTenToARow)
{
    const auto rtu = openSilentConnection({"RTU", "COM77", 0, 9600});
    ASSERT_TRUE(rtu);
    // Added out of order (12, 3, 7); the expected row lists them ascending.
    for (uint8_t address : {12, 3, 7})
        addSilentDevice(*rtu, address);
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(rtu->id())));
    EXPECT_EQ(deviceRows(), (std::vector<std::vector<std::wstring>>{{L"3 x", L"7 x", L"12 x"}}));
    // After sorting, the third link belongs to address 12, and its href is the delete command for
    // that address.
    EXPECT_EQ(element(L"knownDevices")->descendants(L"a")[2]->attribute(L"href").value_or(L""), L"@delDev12");
    EXPECT_EQ(element(L"knownDevices")->descendants(L"td")[0]->className(), L"device");

    // Eight more make eleven devices: ten fill the first row and the largest, 27, is left alone in
    // the second.
    for (uint8_t address = 20; address < 28; ++address)
        addSilentDevice(*rtu, address);
    // The page was drawn before these devices were added, so the list is drawn again before
    // reading it.
    window().renderKnownDevices();
    const auto rows = deviceRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), 10u);
    EXPECT_EQ(rows[1], std::vector<std::wstring>{L"27 x"});
}

TEST_F(ConnectPageTest, ScanButtonWaitsForTheRunningOperation)
{
    const auto rtu = openSilentConnection({"RTU", "COM77", 0, 9600});
    ASSERT_TRUE(rtu);
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(rtu->id())));
    EXPECT_FALSE(isDisabled(L"btn_scan"));

    // The scan runs on its own, so the test waits until the connection reports a running operation
    // named "scan".
    EXPECT_FALSE(follow(pageUrl(L"@scanConn")));
    ASSERT_TRUE(eventually([&] { return rtu->operationInfo().name == "scan"; }));
    // Drawn again while the scan runs: the button is disabled because an operation is in progress.
    window().renderKnownDevices();
    EXPECT_TRUE(isDisabled(L"btn_scan"));
}

TEST_F(ConnectPageTest, NewConnectionHasNoDeviceList)
{
    ASSERT_TRUE(open(L"connect.html?addEth"));
    window().renderKnownDevices();
    EXPECT_TRUE(isDisabled(L"btn_scan"));
    // A new connection has no devices, so nothing is put in the table.
    EXPECT_TRUE(element(L"knownDevices")->children().empty());
}

// A device address as the identifiers tab takes one (1 to 250, blanks
// around it trimmed); anything else is marked and adds nothing.
TEST_F(ConnectPageTest, AddDeviceTakesADeviceAddressOrMarksTheField)
{
    const auto rtu = openSilentConnection({"RTU", "COM77", 0, 9600});
    ASSERT_TRUE(rtu);
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(rtu->id())));
    const struct {
        const wchar_t* text;
        // Each case either adds the given address or is rejected and leaves the list as it was.
        std::uint8_t added; // 0: none
    } cases[] = {
        {L"18abc", 0}, {L"255", 0}, {L"0x14", 0}, {L"300", 0}, {L"-5", 0}, {L"0", 0}, {L"", 0}, {L"1.5", 0},
        {L" 17 ", 17}, {L"250", 250}, {L"1", 1},
    };
    for (const auto& c : cases) {
        // Case order matters: values are checked against the same connection, so the three
        // accepted ones pile up.
        setValue(L"add_dev_id", c.text);
        EXPECT_FALSE(follow(pageUrl(L"@addDevice"))) << c.text;
        const bool marked = element(L"add_dev_id")->className().find(L"errhilite") != std::wstring::npos;
        // A rejected value keeps its text and the mark; an accepted one clears the field and its
        // mark, as " 17 " shows by adding address 17.
        EXPECT_EQ(marked, c.added == 0) << c.text;
        EXPECT_EQ(value(L"add_dev_id"), c.added == 0 ? std::wstring(c.text) : L"") << c.text;
        if (c.added != 0) {
            EXPECT_NE(rtu->endpointIdByAddress(c.added), 0) << c.text;
        }
    }
    // Only the three accepted cases (17, 250, 1) may leave a device behind.
    EXPECT_EQ(rtu->endpointIds().size(), 3u);
}

TEST_F(ConnectPageTest, RemovingADeviceAsksFirst)
{
    const auto rtu = openSilentConnection({"RTU", "COM77", 0, 9600});
    ASSERT_TRUE(rtu);
    addSilentDevice(*rtu, 5);
    addSilentDevice(*rtu, 6);
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(rtu->id())));

    // The confirm dialog answers "no" first, so nothing may be removed.
    page()->confirmAnswer = false;
    EXPECT_FALSE(follow(pageUrl(L"@delDev5")));
    const auto asked = page()->actions(L"confirm");
    ASSERT_EQ(asked.size(), 1u);
    // The question names the device by its address.
    EXPECT_EQ(asked[0].value, L"Удалить соединение с устройством #5?");
    // Gives a removal, if one were started, time to happen before checking that device 5 is still
    // there.
    Sleep(100);
    EXPECT_NE(rtu->endpointIdByAddress(5), 0);

    page()->confirmAnswer = true;
    EXPECT_FALSE(follow(pageUrl(L"@delDev5")));
    // Removal is done away from the page call, so the test waits for it; device 6 must stay.
    EXPECT_TRUE(eventually([&] { return rtu->endpointIdByAddress(5) == 0; }));
    EXPECT_NE(rtu->endpointIdByAddress(6), 0);
}

TEST_F(ConnectPageTest, EthernetApplyReplacesTheConnection)
{
    const auto old = openSilentConnection({"TCP", "127.0.0.1", 1502, 0});
    ASSERT_TRUE(old);
    const int32_t oldId = old->id();
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(oldId)));

    setValue(L"ip_addr", L" 127.0. 0.1 ");
    setValue(L"ip_port", L" 1503 ");
    EXPECT_FALSE(follow(pageUrl(L"@applyEth")));

    // The old connection is gone rather than changed: one new connection with the new port takes
    // its place.
    EXPECT_EQ(ZelConnection::findById(oldId), nullptr);
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->peer(), (PeerDescriptor{"TCP", "127.0.0.1", 1503, 0}));
    EXPECT_EQ(connectIndex(), 0);
    EXPECT_TRUE(onMainPage());
    EXPECT_TRUE(logHas("Applied Ethernet connection"));
}

TEST_F(ConnectPageTest, EthernetApplyWithUnchangedSettingsKeepsTheConnection)
{
    const auto edited = openSilentConnection({"TCP", "127.0.0.1", 1502, 0});
    ASSERT_TRUE(edited);
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(edited->id())));
    EXPECT_FALSE(follow(pageUrl(L"@applyEth")));

    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 1u);
    // Unchanged settings keep the same connection object, and its run state stays below kStopping,
    // so it was not being stopped.
    EXPECT_EQ(all[0], edited);
    EXPECT_LT(edited->runState(), ZelConnection::kStopping);
    EXPECT_TRUE(onMainPage());
}

TEST_F(ConnectPageTest, AMistakeInTheFormIsMarkedAndKeepsTheConnection)
{
    const PeerDescriptor tcp{"TCP", "127.0.0.1", 1502, 0};
    const PeerDescriptor rtu{"RTU", "COM77", 0, 9600};
    const struct {
        PeerDescriptor peer;
        const wchar_t* field;
        // Each case breaks one field of a fresh connection: a port that is empty, 0, 65536 or not
        // a number, a blank address, no port chosen, or no speed chosen.
        std::function<void()> mistake;
        const wchar_t* command;
    } cases[] = {
        {tcp, L"ip_port", [this] { setValue(L"ip_port", L""); }, L"@applyEth"},
        {tcp, L"ip_port", [this] { setValue(L"ip_port", L"0"); }, L"@applyEth"},
        {tcp, L"ip_port", [this] { setValue(L"ip_port", L"65536"); }, L"@applyEth"},
        {tcp, L"ip_port", [this] { setValue(L"ip_port", L"x1"); }, L"@applyEth"},
        {tcp, L"ip_addr", [this] { setValue(L"ip_addr", L" \t "); }, L"@applyEth"},
        {rtu, L"com_list", [this] { element(L"com_list")->selectIndex(0); }, L"@applyRtu"},
        {rtu, L"baud_rate", [this] { element(L"baud_rate")->selectIndex(-1); }, L"@applyRtu"},
    };
    const ScratchFolder folder;
    const std::wstring config = folder.file(L"zel.default.config");
    for (const auto& c : cases) {
        const auto edited = openSilentConnection(c.peer);
        ASSERT_TRUE(edited);
        ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(edited->id())));
        c.mistake();
        EXPECT_FALSE(follow(pageUrl(c.command)));

        EXPECT_TRUE(marked(c.field)) << c.field;
        EXPECT_EQ(ZelConnection::all(), std::vector<std::shared_ptr<ZelConnection>>{edited}) << c.field;
        EXPECT_LT(edited->runState(), ZelConnection::kStopping) << c.field;
        EXPECT_EQ(connectIndex(), edited->id());
        EXPECT_EQ(apptest::pageFileOf(page()->url()), L"connect.html");
        // Saving and finding the old address in the file shows the connection is still part of the
        // configuration after the rejected apply.
        ASSERT_TRUE(saveConfiguration(config));
        EXPECT_NE(readBytes(config).find("address = \"" + c.peer.address + "\""), std::string::npos) << c.field;
        removeAllConnections();
    }
}

TEST_F(ConnectPageTest, ACorrectedFormLosesItsMarkAndApplies)
{
    const auto edited = openSilentConnection({"TCP", "127.0.0.1", 1502, 0});
    ASSERT_TRUE(edited);
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(edited->id())));
    setValue(L"ip_port", L"x");
    setValue(L"ip_addr", L"");
    // Both fields are wrong, and both are marked in one apply.
    EXPECT_FALSE(follow(pageUrl(L"@applyEth")));
    EXPECT_TRUE(marked(L"ip_port"));
    EXPECT_TRUE(marked(L"ip_addr"));

    setValue(L"ip_addr", L"127.0.0.1");
    // Every apply checks every field again, so the corrected address loses its mark while the port
    // keeps its own.
    EXPECT_FALSE(follow(pageUrl(L"@applyEth")));
    EXPECT_FALSE(marked(L"ip_addr"));
    EXPECT_TRUE(marked(L"ip_port"));

    setValue(L"ip_port", L"1504");
    EXPECT_FALSE(follow(pageUrl(L"@applyEth")));
    EXPECT_TRUE(onMainPage());
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->peer(), (PeerDescriptor{"TCP", "127.0.0.1", 1504, 0}));
}

TEST_F(ConnectPageTest, RtuApplyMakesTheChosenPort)
{
    const auto old = openSilentConnection({"RTU", "COM3", 0, 9600});
    ASSERT_TRUE(old);
    const int32_t oldId = old->id();
    ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(oldId)));

    // Index 2 is COM77, replacing COM3.
    element(L"com_list")->selectIndex(2);
    chooseOption(*element(L"baud_rate"), L"115200");
    EXPECT_FALSE(follow(pageUrl(L"@applyRtu")));

    EXPECT_EQ(ZelConnection::findById(oldId), nullptr);
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->peer(), (PeerDescriptor{"RTU", "COM77", 0, 115200}));
    EXPECT_TRUE(logHas("Applied RTU connection"));
    EXPECT_TRUE(onMainPage());
}

TEST_F(ConnectPageTest, AnEditedConnectionKeepsItsDevices)
{
    const ScratchFolder folder;
    // The save that follows an apply then writes into the scratch folder.
    AppWindowTestAccess::configPath(window()) = folder.file(L"zel.default.config");
    const struct {
        PeerDescriptor before;
        std::function<void()> edit;
        const wchar_t* command;
        std::string savedAddress;
        std::int32_t savedPort;
    } cases[] = {
        {{"RTU", "COM3", 0, 9600}, [this] { element(L"com_list")->selectIndex(2); }, L"@applyRtu", "COM77", 0},
        {{"TCP", "127.0.0.1", 1502, 0}, [this] { setValue(L"ip_port", L"1503"); }, L"@applyEth", "127.0.0.1", 1503},
    };
    for (const auto& c : cases) {
        // Devices that do not answer now: the scan will not find them.
        const auto edited = openSilentConnection(c.before);
        ASSERT_TRUE(edited);
        addSilentDevice(*edited, 5);
        addSilentDevice(*edited, 6);
        ASSERT_TRUE(open(L"connect.html?editConn" + std::to_wstring(edited->id())));
        c.edit();
        EXPECT_FALSE(follow(pageUrl(c.command)));

        const auto all = ZelConnection::all();
        ASSERT_EQ(all.size(), 1u);
        // A different object: the apply made a new connection with the edited settings.
        EXPECT_NE(all[0], edited);
        EXPECT_NE(all[0]->endpointIdByAddress(5), 0);
        EXPECT_NE(all[0]->endpointIdByAddress(6), 0);
        // Saved on the configuration's thread.
        EXPECT_TRUE(pumpUntil([&] {
            const ConfigurationList saved = readConfigurationText(readBytes(folder.path() / "zel.default.config")).list;
            return std::any_of(saved.connections.begin(), saved.connections.end(), [&](const ConfiguredConnection& each) {
                return each.peer.address == c.savedAddress && each.peer.port == c.savedPort &&
                       each.devices == std::vector<std::uint8_t>{5, 6};
            });
        })) << readBytes(folder.path() / "zel.default.config");
        removeAllConnections();
    }
}

TEST_F(ConnectPageTest, RtuFormWithoutPortMakesNone)
{
    ASSERT_TRUE(open(L"connect.html?addRtu"));
    // The form still has the no-port entry selected, so no connection is made and the page stays,
    // with com_list marked.
    EXPECT_FALSE(follow(pageUrl(L"@applyRtu")));
    EXPECT_TRUE(ZelConnection::all().empty());
    EXPECT_TRUE(marked(L"com_list"));
    EXPECT_FALSE(onMainPage());
    EXPECT_FALSE(logHas("Applied RTU connection"));
}

TEST_F(ConnectPageTest, ScanAndDeviceCommandsNeedAnEditedConnection)
{
    ASSERT_TRUE(open(L"connect.html?addEth"));
    // On a new connection's page the test expects false from the navigation handler for scan,
    // device removal and the main page link, and true only for @addDevice.
    EXPECT_FALSE(window().onConnectPageNavigate(pageUrl(L"@scanConn")));
    EXPECT_FALSE(window().onConnectPageNavigate(pageUrl(L"@delDev5")));
    EXPECT_TRUE(window().onConnectPageNavigate(pageUrl(L"@addDevice")));
    EXPECT_FALSE(window().onConnectPageNavigate(pageUrl(L"main.html")));
}

} // namespace

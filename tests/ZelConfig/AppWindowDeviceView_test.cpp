// The device view page, log.html, filled from a device image as the program
// fills it when a user opens a device.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "AppWindowFixture.h"
#include "DeviceImageFixture.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

// Builds fake devices for the device view page (log.html) and checks what the window writes into
// it: the information block, the cached input and output lists, the tab chosen by the query, the
// event log and the polls queued on opening. Each test picks a model with giveModel, edits the
// device image inside withImage, then opens the page through openView. Later changes to the image
// reach the page only through an explicit call such as showDeviceInfo, drawDeviceState or
// refreshLiveValues. The fixture's helpers read the resulting fake DOM by element id and inspect
// the actions the page recorded.
constexpr ModelCode kP51{'i', 'C'}; // HTTP and SNMP servers, security block, six outputs
constexpr ModelCode kP10{'e', 0};   // no servers

// A network block with every field readable, so the information block shows all network rows;
// tests that need an unread network change one field of a copy.
TcpBlock goodNetwork()
{
    TcpBlock tcp;
    tcp.setMac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    tcp.setIp({192, 168, 1, 240});
    tcp.setPort(502);
    tcp.setSubnetMask({255, 255, 255, 0});
    tcp.setDns({8, 8, 8, 8});
    tcp.setGateway({192, 168, 1, 1});
    return tcp;
}

// A device record with a packed time (2024-03-05 14:07:09).
std::array<std::uint8_t, DeviceLogRecord::kSize> logBytes(std::uint16_t sequence, std::uint8_t code)
{
    // The values of the comment's time, shifted into fixed bit ranges: 9 in bits 0–5, 7 in bits
    // 6–11, 14 from bit 12, 5 from bit 17 and 50 from bit 22.
    constexpr std::uint32_t time = 50u << 22 | 5u << 17 | 14u << 12 | 7u << 6 | 9u;
    // Record layout built here: the time word low byte first in bytes 0–3, the sequence low byte
    // first in bytes 4–5, the event code in byte 6 and the packed-time flag in byte 7.
    return {static_cast<std::uint8_t>(time), static_cast<std::uint8_t>(time >> 8),
            static_cast<std::uint8_t>(time >> 16), static_cast<std::uint8_t>(time >> 24),
            static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8),
            code, DeviceLogRecord::kFlagPackedTime};
}

} // namespace

// Joins the window test harness with a device image, so m_endpointId names the imaged device that
// log.html is opened for.
class DeviceViewTest : public apptest::AppWindowTest, public DeviceImage
{
protected:
    // Opens the device view of this device as the main page's row links it.
    void openView(const std::wstring& query = L"")
    {
        // The query is appended right after the dev parameter, so callers bring their own
        // separator, as TheQueryPicksTheTab does with both ';' and '&'.
        ASSERT_TRUE(open(L"log.html?dev=" + std::to_wstring(m_endpointId) + query));
        ASSERT_EQ(AppWindowTestAccess::pageId(window()), AppWindow::PageLog);
    }

    // An absent element reads as "(missing)", so a failed lookup shows up in the comparison
    // message instead of dereferencing a null node.
    std::wstring text(const wchar_t* id) const { return element(id) ? element(id)->innerText() : L"(missing)"; }
    // The row of a value is hidden by the style of the value's parent.
    bool rowShown(const wchar_t* id) const
    {
        // False when the element is absent; otherwise any "none" in the parent's inline style
        // counts as hidden.
        return element(id) && element(id)->parent()->styleText().find(L"none") == std::wstring::npos;
    }
    bool hasElementWithIdPrefix(const std::wstring& prefix) const
    {
        // Linear scan over every element of the page, for cells whose full id under the prefix is
        // not fixed.
        for (const fakedom::Node* node : page()->elements()) {
            if (node->id().starts_with(prefix))
                return true;
        }
        return false;
    }
    bool hasAction(const wchar_t* target, const wchar_t* operation) const
    {
        // Matches the page's recorded operations of one kind by target id; clearActions empties
        // this record, which lets a test look only at what came after it.
        for (const auto& action : page()->actions(operation)) {
            if (action.target == target)
                return true;
        }
        return false;
    }
};

TEST_F(DeviceViewTest, InformationBlockShowsIdentityNetworkAndServers)
{
    giveModel(kP51);
    // Byte 0 of the security block marks whether it was read; bytes 6–7 hold the protection word,
    // whose bits 9 and 10 come from 0x06 in the high byte.
    withImage([](ZelEndpointBackend& e) {
        e.m_ethernet = goodNetwork();
        e.m_security.bytes()[0] = 0x00; // the block has been read
        e.m_security.bytes()[6] = 0x00;
        e.m_security.bytes()[7] = 0x06; // bits 9 and 10: read states only
        e.m_servers.setMode(SrvBlock::kModeSnmp);
        e.m_servers.setSnmpPort(1161);
        // 0xFFFF in the trap port is what makes its row hidden below.
        e.m_servers.setSnmpTrapPort(0xFFFF);
    });
    openView();

    EXPECT_EQ(text(L"inf_model"), L"ЗЕЛ Р51");
    EXPECT_EQ(text(L"inf_serial"), ZelEndpoint(m_endpointId).serialText());
    EXPECT_EQ(text(L"inf_ipaddr"), L"192.168.1.240");
    EXPECT_EQ(text(L"inf_macaddr"), L"00:1A:2B:3C:4D:5E");
    EXPECT_EQ(text(L"inf_ipsubnet"), L"255.255.255.0");
    EXPECT_EQ(text(L"inf_ipdns"), L"8.8.8.8");
    EXPECT_EQ(text(L"inf_ipgateway"), L"192.168.1.1");
    EXPECT_EQ(text(L"inf_modbus_mode"), L"Только чтение состояний");
    EXPECT_EQ(text(L"inf_modbus_port"), L"502");
    EXPECT_TRUE(rowShown(L"inf_ipaddr"));
    EXPECT_TRUE(rowShown(L"inf_macaddr"));
    EXPECT_EQ(text(L"inf_server_mode"), L"SNMP");
    EXPECT_EQ(text(L"inf_snmp_port"), L"1161");
    EXPECT_TRUE(rowShown(L"inf_snmp_port"));
    EXPECT_FALSE(rowShown(L"inf_snmp_trap_port")) << "port 0xFFFF";
    EXPECT_FALSE(rowShown(L"inf_http_port")) << "the server runs SNMP";
    EXPECT_FALSE(rowShown(L"inf_mqtt_port"));
}

TEST_F(DeviceViewTest, UnreadNetworkShowsNoDataAndHidesItsRows)
{
    giveModel(kP51);
    withImage([](ZelEndpointBackend& e) {
        TcpBlock tcp = goodNetwork();
        // An all-0xFF address alone makes the whole network count as unread: every network and
        // Modbus row then reads "нет данных" and is hidden, while the server mode row stays.
        tcp.setIp({0xFF, 0xFF, 0xFF, 0xFF});
        e.m_ethernet = tcp;
    });
    openView();
    for (const wchar_t* id : {L"inf_ipaddr", L"inf_macaddr", L"inf_ipsubnet", L"inf_ipdns", L"inf_ipgateway",
                              L"inf_modbus_mode", L"inf_modbus_port"}) {
        EXPECT_EQ(text(id), L"нет данных") << id;
        EXPECT_FALSE(rowShown(id)) << id;
    }
    EXPECT_TRUE(rowShown(L"inf_server_mode")) << "always shown";
}

TEST_F(DeviceViewTest, ModbusAccessFollowsTheProtectionWordOnlyOnceTheSecurityBlockIsRead)
{
    giveModel(kP51);
    withImage([](ZelEndpointBackend& e) { e.m_ethernet = goodNetwork(); });
    // Each case sets bytes 0 and 7 of the security block. With byte 0 at 0x00 the high byte picks
    // the text: 0x07 off, 0x06 states read-only, 0x02 states and settings readable, 0x00 full
    // access. With byte 0 at 0xFF the block counts as unread and full access is shown whatever
    // byte 7 holds.
    const struct {
        std::uint8_t byte0, highByte;
        const wchar_t* text;
    } cases[] = {
        {0x00, 0x07, L"Отключен"},
        {0x00, 0x06, L"Только чтение состояний"},
        {0x00, 0x02, L"Чтение состояний и настроек"},
        {0x00, 0x00, L"Полный доступ"},
        {0xFF, 0x07, L"Полный доступ"}, // bytes 0-3 unread
    };
    openView();
    for (const auto& c : cases) {
        withImage([&](ZelEndpointBackend& e) {
            e.m_security.bytes()[0] = c.byte0;
            e.m_security.bytes()[7] = c.highByte;
        });
        // The page is opened once; each case redraws the information block in place.
        window().showDeviceInfo();
        EXPECT_EQ(text(L"inf_modbus_mode"), c.text) << static_cast<int>(c.highByte);
    }
}

TEST_F(DeviceViewTest, ServerModesTheModelCannotRunAreUnknown)
{
    giveModel(kP10);
    withImage([](ZelEndpointBackend& e) { e.m_servers.setMode(SrvBlock::kModeHttp); });
    openView();
    // HTTP is mode 1; on a model without servers it shows as unknown with its raw number, and no
    // port row appears.
    EXPECT_EQ(text(L"inf_server_mode"), L"Неизвестный (1)");
    EXPECT_FALSE(rowShown(L"inf_http_port"));

    // A mode beyond the known ones gets its own text and hides every port row; mode 0 reads as off
    // even here.
    withImage([](ZelEndpointBackend& e) { e.m_servers.setMode(9); });
    window().showDeviceInfo();
    EXPECT_EQ(text(L"inf_server_mode"), L"Не поддерживается");
    for (const wchar_t* id : {L"inf_http_port", L"inf_snmp_port", L"inf_snmp_trap_port", L"inf_mqtt_port"})
        EXPECT_FALSE(rowShown(id)) << id;

    withImage([](ZelEndpointBackend& e) { e.m_servers.setMode(0); });
    window().showDeviceInfo();
    EXPECT_EQ(text(L"inf_server_mode"), L"Отключен");
}

TEST_F(DeviceViewTest, StateShowsCachedInputsAndOutputsWithSwitches)
{
    giveModel(kP51);
    withImage([](ZelEndpointBackend& e) {
        e.m_inputs[1].setName("Door");
        e.m_inputs[1].setUnit('C');
    });
    // Cached before openView, so the lists are drawn from the cache as the page loads; the second
    // input carries 0 and, per its comment, no name, and the table is expected to hold a single
    // row.
    cacheInput(3, 1); // D2, input 1
    cacheInput(4, 0); // D3: no name
    cache(RegisterKind::Coil, 701, 1);
    openView();

    const fakedom::Node* inputs = element(L"AIs");
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(inputs->descendants(L"tr").size(), 1u);
    EXPECT_EQ(text(L"ireg3_C"), L"OK (1)") << "cells show their values at once";
    EXPECT_EQ(element(L"ireg3_C")->className(), L"off");
    EXPECT_NE(inputs->innerText().find(L"Door"), std::wstring::npos);
    EXPECT_EQ(element(L"ireg5"), nullptr) << "D4 was never read";
    // Rows on the device view carry class rg; on the rule editor they get regsel instead.
    EXPECT_EQ(inputs->descendants(L"div")[0]->className(), L"rg");

    const fakedom::Node* coils = element(L"coils");
    ASSERT_NE(coils, nullptr);
    EXPECT_EQ(coils->descendants(L"a").size(), 12u) << "switches for six outputs";
    EXPECT_TRUE(rowShown(L"coils_td"));
    // Both checks target coils_td: rowShown looks at its parent's style, this line at its own.
    EXPECT_EQ(element(L"coils_td")->styleText().find(L"none"), std::wstring::npos);
}

TEST_F(DeviceViewTest, ANewValueReachesThePageOnTheNextLiveRefresh)
{
    giveModel(kP51);
    cacheInput(3, 1);
    openView();
    cacheInput(4, 1);
    // The new register reaches the page only through refreshLiveValues, which rebuilds the input
    // list when the set of inputs grows.
    window().refreshLiveValues();
    EXPECT_TRUE(hasElementWithIdPrefix(L"ireg4")) << "the list is rebuilt with the new input";
}

TEST_F(DeviceViewTest, TheLiveRefreshRebuildsNeitherListNorTableThatDidNotChange)
{
    giveModel(kP51);
    cacheInput(3, 1);
    cache(RegisterKind::Coil, 701, 1);
    openView();
    // Forgetting the load's actions leaves only those of the refreshes below; two refreshes with
    // nothing changed must set no innerHTML on either table.
    page()->clearActions();
    window().refreshLiveValues();
    window().refreshLiveValues();
    EXPECT_FALSE(hasAction(L"AIs", L"innerHTML"));
    EXPECT_FALSE(hasAction(L"coils", L"innerHTML"));

    // Changing coil 701 from 1 to 0 is enough for the next refresh to rebuild the outputs table.
    cache(RegisterKind::Coil, 701, 0);
    window().refreshLiveValues();
    EXPECT_TRUE(hasAction(L"coils", L"innerHTML"));
}

TEST_F(DeviceViewTest, AModelWithoutOutputsHidesTheOutputsTable)
{
    // A model code with no outputs: both the outputs cell and its header get display none.
    giveModel({'x', 0});
    openView();
    EXPECT_NE(element(L"coils_td")->styleText().find(L"none"), std::wstring::npos);
    EXPECT_NE(element(L"coils_th")->styleText().find(L"none"), std::wstring::npos);
}

TEST_F(DeviceViewTest, OnTheRuleEditorTheListSelectsAndTheOutputsStayAlone)
{
    giveModel(kP51);
    cacheInput(3, 1);
    // A stub rule editor page: an AIs table to fill and a coils table whose fixed text must
    // survive drawDeviceState.
    m_pages[L"edit_algo.html"] = L"<table id=AIs></table><table id=coils><tr><td>keep</td></tr></table>";
    // Active device and page id are set by hand, before and again after the load, so
    // drawDeviceState runs as it does on the rule editor page.
    AppWindowTestAccess::activeEndpointId(window()) = m_endpointId;
    AppWindowTestAccess::pageId(window()) = AppWindow::PageEditAlgo;
    ASSERT_TRUE(open(L"edit_algo.html?dev=" + std::to_wstring(m_endpointId) + L"&alg=0"));
    AppWindowTestAccess::pageId(window()) = AppWindow::PageEditAlgo;
    window().drawDeviceState();
    const auto rows = element(L"AIs")->descendants(L"div");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]->className(), L"regsel");
    EXPECT_EQ(rows[0]->attribute(L"onclick"), L"selMe(this);");
    EXPECT_EQ(text(L"coils"), L"keep");
}

TEST_F(DeviceViewTest, TheQueryPicksTheTab)
{
    giveModel(kP51);
    // Both ';' and '&' are accepted before tab; alg clicks algoTab and scrolls tabAlgo into view.
    openView(L";tab=alg");
    EXPECT_TRUE(hasAction(L"algoTab", L"click"));
    EXPECT_TRUE(hasAction(L"tabAlgo", L"scrollIntoView"));

    openView(L"&tab=log");
    EXPECT_TRUE(hasAction(L"logTab", L"click"));
    EXPECT_TRUE(hasAction(L"tabLog", L"scrollIntoView"));
    EXPECT_FALSE(hasAction(L"algoTab", L"click"));

    // Without a tab parameter no click is recorded, while the load handler still logs its begin
    // and end.
    openView();
    EXPECT_TRUE(page()->actions(L"click").empty());
    EXPECT_TRUE(logHas("AppWindow::onDeviceViewPageLoaded begin"));
    EXPECT_TRUE(logHas("AppWindow::onDeviceViewPageLoaded end"));
}

TEST_F(DeviceViewTest, EventLogShowsTheCollectedRecordsNewestFirst)
{
    giveModel(kP51);
    ZelLogCollector& collector = logCollector();
    std::uint8_t code = 0;
    // Searches codes 1 to 0xFE for the first whose record has event text, so the test rests on no
    // fixed code; 0 stays the not-found mark.
    for (int c = 1; c < 0xFF && code == 0; ++c) {
        if (!DeviceLogRecord::fromDevice(logBytes(1, static_cast<std::uint8_t>(c)).data()).eventText().empty())
            code = static_cast<std::uint8_t>(c);
    }
    ASSERT_NE(code, 0);
    withImage([&](ZelEndpointBackend&) {
        collector.addRecord(logBytes(1, code).data());
        collector.addRecord(logBytes(2, code).data());
        // Sequence 3 uses code 0xFF and is expected not to appear: only two lines are drawn.
        collector.addRecord(logBytes(3, 0xFF).data());
    });
    openView();
    const auto lines = element(L"log")->descendants(L"p");
    ASSERT_EQ(lines.size(), 2u);
    // Newest first: sequence 2 comes before sequence 1, under ids lr32 and lr16.
    EXPECT_EQ(lines[0]->id(), L"lr32");
    EXPECT_EQ(lines[1]->id(), L"lr16");
}

TEST_F(DeviceViewTest, OpeningTheViewAsksForTheLogAndTheStatusRegisters)
{
    giveModel(kP51);
    // A valid first rule: choosing the device reads no rules that would keep
    // the silent connection busy.
    withImage([](ZelEndpointBackend& e) { e.m_algorithms[0] = AlgCfgBlock(); });
    openView();
    // The connection's thread queues the request.
    bool queued = false;
    // The connection's thread queues the request, so the queue is polled every 10 ms at most 500
    // times, about 5 s; the entry must match PDU, a 60 s period, the active-only flag and the
    // fixture address.
    for (int i = 0; i < 500 && !queued; ++i) {
        for (const RequestQueueEntry& entry : m_connection->requestQueue()) {
            if (entry.pdu == std::vector<std::uint8_t>{0x04, 0x00, 0x70, 0x00, 0x05} && entry.periodMs == 60000 &&
                entry.onlyWhenActive && entry.address == kAddress)
                queued = true;
        }
        if (!queued)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(queued);
}

TEST_F(DeviceViewTest, AVanishedDeviceLeavesTheMarkupAlone)
{
    giveModel(kP51);
    ASSERT_TRUE(open(L"log.html?dev=" + std::to_wstring(m_endpointId)));
    const std::wstring before = element(L"inf_model")->innerText();
    // Removing the connection and dropping the fixture's pointer leaves the endpoint id with no
    // device behind it; the three calls below must then leave the drawn markup as it was.
    ZelConnection::remove(m_connection->id());
    m_connection.reset();
    window().showDeviceInfo();
    window().drawDeviceState();
    window().requestDeviceLog();
    EXPECT_EQ(element(L"inf_model")->innerText(), before);
    // The image set no network here, so the address row already held the no-data text before the
    // removal.
    EXPECT_EQ(element(L"inf_ipaddr")->innerText(), L"нет данных");
}

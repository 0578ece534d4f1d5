// The main page's tables, state cells and uptime, on the real main.html.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppWindowFixture.h"
#include "SilentConnections.h"
#include "ZelHost/DeviceModel.h"

namespace {

// A lockable model, and one that cannot be locked.
constexpr ModelCode kLockableModel{'i', 'E'};
constexpr ModelCode kPlainModel{'e', 0};

class MainPageTest : public apptest::AppWindowTest {
protected:
    // Device models are set up for every test so rows can show model labels; all connections are
    // removed afterward so none carries into the next test.
    MainPageTest() { initDeviceModels(); }
    ~MainPageTest() override { removeAllConnections(); }

    // The cell texts of each row of the table body with that id.
    std::vector<std::vector<std::wstring>> rows(const wchar_t* id) const
    {
        std::vector<std::vector<std::wstring>> texts;
        const fakedom::Node* body = element(id);
        // A missing body yields no rows rather than a failure.
        if (!body)
            return texts;
        for (const fakedom::Node* row : body->descendants(L"tr")) {
            std::vector<std::wstring> cells;
            for (const auto& cell : row->children()) {
                // Only direct td and th children count as cells of a row.
                if (cell->is(L"td") || cell->is(L"th"))
                    cells.push_back(cell->innerText());
            }
            texts.push_back(cells);
        }
        return texts;
    }

    // The links of an element, as their href attributes.
    std::vector<std::wstring> links(const fakedom::Node* node) const
    {
        std::vector<std::wstring> hrefs;
        if (node) {
            for (const fakedom::Node* link : node->descendants(L"a"))
                hrefs.push_back(link->attribute(L"href").value_or(L""));
        }
        return hrefs;
    }

    AppWindow& shown()
    {
        // A failed load is reported, but the window is still returned.
        EXPECT_TRUE(open(L"main.html"));
        return window();
    }
};

// Table cells join words with no-break spaces, so the expected texts are built with this.
const std::wstring kNbsp(1, L'\xA0');

TEST_F(MainPageTest, EmptyTablesKeepTheirFixedRows)
{
    shown();
    const auto conns = rows(L"conns");
    // With no connections the table holds its header and two fixed rows, whose links add an
    // Ethernet or an RTU connection.
    ASSERT_EQ(conns.size(), 3u);
    EXPECT_EQ(conns[0], (std::vector<std::wstring>{L"Соединение", L"Тип подключения", L"Состояние", L"Действие"}));
    EXPECT_EQ(conns[1], std::vector<std::wstring>{L"добавить Ethernet-соединение"});
    EXPECT_EQ(links(element(L"conns")),
              (std::vector<std::wstring>{L"connect.html?addEth", L"connect.html?addRtu"}));
    EXPECT_EQ(element(L"conns")->descendants(L"td")[0]->className(), L"nobg");

    const auto devs = rows(L"devs");
    // The devices table keeps its five-cell header and the update row, whose only link is the
    // @updateDevs command.
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[0].size(), 5u);
    EXPECT_EQ(devs[1], std::vector<std::wstring>{L"обновить список"});
    EXPECT_EQ(links(element(L"devs")), std::vector<std::wstring>{L"@updateDevs"});
    EXPECT_EQ(AppWindowTestAccess::connectionsDrawn(window()), 0);
}

TEST_F(MainPageTest, ConnectionRowsByTransport)
{
    const auto tcp = openSilentConnection({"TCP", "192.168.1.240", 502, 0});
    const auto rtu = openSilentConnection({"RTU", "COM9", 0, 19200});
    const auto win = openSilentConnection({"WIN", "PID=42", 0, 0});
    ASSERT_TRUE(tcp && rtu && win);
    shown();

    const auto conns = rows(L"conns");
    // Three connections plus the header and the two fixed rows make six.
    ASSERT_EQ(conns.size(), 6u);
    // The action cell's text includes the newline and indentation that sit between its two links.
    EXPECT_EQ(conns[1], (std::vector<std::wstring>{L"192.168.1.240" + kNbsp + L": 502", L"Modbus" + kNbsp + L"Ethernet",
                                                   L"Ожидание", L"настроить\n                удалить"}));
    EXPECT_EQ(conns[2][0], L"COM9" + kNbsp + L"@ 19200" + kNbsp + L"бит/с");
    EXPECT_EQ(conns[2][1], L"Modbus" + kNbsp + L"RS-485");
    EXPECT_EQ(conns[3][0], L"PID=42");
    EXPECT_EQ(conns[3][1], L"Modbus" + kNbsp + L"Виртуальное");

    const std::wstring id = std::to_wstring(rtu->id());
    const fakedom::Node* state = element((L"conn_state_" + id).c_str());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->className(), L"conn_state");
    // The state cell's parent holds the edit and delete links, each carrying the connection id.
    EXPECT_EQ(links(state->parent()), (std::vector<std::wstring>{L"connect.html?editConn" + id, L"@delConn" + id}));
    EXPECT_EQ(AppWindowTestAccess::connectionsDrawn(window()), 3);
}

TEST_F(MainPageTest, StateCellFollowsTheConnection)
{
    const auto tcp = openSilentConnection({"TCP", "127.0.0.1", 502, 0});
    ASSERT_TRUE(tcp);
    AppWindow& w = shown();
    const std::wstring id = L"conn_state_" + std::to_wstring(tcp->id());

    // A silent connection may or may not answer, so both states pass; on failure the length is
    // printed instead of the text.
    w.connectionStateText(w.m_ie.getElementById(id, 1), static_cast<uint32_t>(tcp->id()));
    const std::wstring state = element(id.c_str())->innerText();
    EXPECT_TRUE(state == L"Подключено" || state == L"Не отвечает") << state.size();

    tcp->postScan();
    // Waits up to 500 × 10 ms, five seconds, for the scan to show as the running operation before
    // the state is drawn again.
    for (int i = 0; i < 500 && tcp->operationInfo().name.empty(); ++i)
        Sleep(10);
    w.connectionStateText(w.m_ie.getElementById(id, 1), static_cast<uint32_t>(tcp->id()));
    // The scanning state begins with its 12-letter word and offers only a cancel link for this
    // connection.
    EXPECT_EQ(element(id.c_str())->innerText().substr(0, 12), L"Сканирование");
    EXPECT_EQ(links(element(id.c_str())), std::vector<std::wstring>{L"@cancel_" + std::to_wstring(tcp->id())});

    const int32_t goneId = tcp->id();
    ZelConnection::remove(goneId);
    // Drawn for an id that no longer exists, the cell reads not connected.
    w.connectionStateText(w.m_ie.getElementById(id, 1), static_cast<uint32_t>(goneId));
    EXPECT_EQ(element(id.c_str())->innerText(), L"Не подключено");
}

TEST_F(MainPageTest, DeviceRowsWithLinksOnlyOnceTheHeaderIsRead)
{
    const auto rtu = openSilentConnection({"RTU", "COM9", 0, 19200});
    ASSERT_TRUE(rtu);
    const int32_t named = addSilentDevice(*rtu, 17, kPlainModel, "Boiler room");
    const int32_t unread = addSilentDevice(*rtu, 4);
    shown();

    const auto devs = rows(L"devs");
    // The header, two devices and the update row.
    ASSERT_EQ(devs.size(), 4u);
    // A device whose header was read shows its model label, name, transport with port, unit id,
    // and view and configure links to log.html and edit_device.html.
    EXPECT_EQ(devs[1], (std::vector<std::wstring>{L"ЗЕЛ" + kNbsp + L"Р10", L"Boiler" + kNbsp + L"room", L"RS-485:" + kNbsp + L"COM9",
                                                  kNbsp + L"ID=17", L"просмотр настроить"}));
    const std::wstring dev = L"dev=" + std::to_wstring(named);
    EXPECT_EQ(links(element((L"Dev" + std::to_wstring(named)).c_str())),
              (std::vector<std::wstring>{L"log.html?" + dev, L"edit_device.html?" + dev}));

    // A device added without header data gets a row but no links, an undetermined model and an
    // empty action cell.
    const fakedom::Node* bare = element((L"Dev" + std::to_wstring(unread)).c_str());
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(links(bare).empty());
    EXPECT_EQ(devs[2][0], L"Не" + kNbsp + L"определено");
    EXPECT_EQ(devs[2][4], L"");
}

TEST_F(MainPageTest, HeaderAndScanEventsRedrawTheDevices)
{
    const auto rtu = openSilentConnection({"RTU", "COM9", 0, 19200});
    ASSERT_TRUE(rtu);
    AppWindow& w = shown();
    ASSERT_EQ(rows(L"devs").size(), 2u);

    const int32_t device = addSilentDevice(*rtu, 17, kPlainModel, "a");
    // A header event for unit 17 on this connection draws the new device's row.
    w.onDeviceEvent("+HDR@17", rtu);
    EXPECT_NE(element((L"Dev" + std::to_wstring(device)).c_str()), nullptr);

    addSilentDevice(*rtu, 18);
    // A finished scan redraws the list, picking up unit 18 even though its header is unread.
    w.onDeviceEvent("SCANDONE1", rtu);
    EXPECT_EQ(rows(L"devs").size(), 4u);
}

TEST_F(MainPageTest, PageRefreshRedrawsConnectionsOnlyWhenMoreAppear)
{
    const auto first = openSilentConnection({"RTU", "COM9", 0, 19200});
    ASSERT_TRUE(first);
    AppWindow& w = shown();
    // One connection: the header, its row and the two fixed rows.
    ASSERT_EQ(rows(L"conns").size(), 4u);

    const auto second = openSilentConnection({"RTU", "COM10", 0, 19200});
    ASSERT_TRUE(second);
    const int32_t device = addSilentDevice(*second, 3, kPlainModel, "a");
    // The refresh redraws because a connection was added, and the second connection's device
    // appears with it.
    w.refreshPage();
    EXPECT_EQ(rows(L"conns").size(), 5u);
    EXPECT_NE(element((L"Dev" + std::to_wstring(device)).c_str()), nullptr);

    // A removal shows only through the messages that follow it.
    ZelConnection::remove(second->id());
    w.refreshPage();
    // After the removal a refresh keeps the connection row but drops its device; only
    // WM_REDRAW_LISTS redraws the connections table.
    EXPECT_EQ(rows(L"conns").size(), 5u);
    EXPECT_EQ(element((L"Dev" + std::to_wstring(device)).c_str()), nullptr);
    SendMessageW(w.hwnd(), AppWindow::WM_REDRAW_LISTS, 0, 0);
    EXPECT_EQ(rows(L"conns").size(), 4u);
}

// Only the rows that changed are written: a device found, one gone, one
// new; the other rows are not touched, and the list reads as a list drawn
// afresh.
TEST_F(MainPageTest, ADrawingWritesOnlyTheRowsThatChanged)
{
    const auto rtu = openSilentConnection({"RTU", "COM9", 0, 19200});
    const auto tcp = openSilentConnection({"TCP", "10.1.2.3", 502, 0});
    ASSERT_TRUE(rtu && tcp);
    addSilentDevice(*rtu, 1, kPlainModel, "a");
    const int32_t found = addSilentDevice(*rtu, 2);
    const int32_t gone = addSilentDevice(*rtu, 3, kPlainModel, "c");
    const int32_t last = addSilentDevice(*tcp, 4, kPlainModel, "d");
    AppWindow& w = shown();
    const std::vector<std::vector<std::wstring>> before = rows(L"devs");
    // The header, four devices and the update row.
    ASSERT_EQ(before.size(), 6u);

    page()->clearActions();
    // Redrawing with nothing changed must record no DOM action.
    w.renderDevicesTable();
    w.renderConnectionsTable();
    EXPECT_TRUE(page()->actions().empty()) << "nothing changed, nothing written";

    {
        // The found device's header is filled in under the connection mutex and marked read, as a
        // read of the header block would leave it.
        std::lock_guard<std::recursive_mutex> lock(rtu->mutex());
        auto device = rtu->endpointById(found);
        device->m_header.setModelCode(kPlainModel);
        device->m_header.setState(1);
        device->m_header.setName("b");
        device->markBlockRead(HdrBlock::kRegister);
    }
    // Unit 3 is removed from the RS-485 connection and unit 5 is added to it.
    rtu->removeEndpoint(3);
    const int32_t added = addSilentDevice(*rtu, 5, kPlainModel, "e");
    page()->clearActions();
    w.renderDevicesTable();

    std::vector<std::wstring> written;
    for (const fakedom::Action& action : page()->actions())
        written.push_back(action.target + L" " + action.operation);
    // Expected writes: the found row is replaced in place, the gone row is written through its
    // outerHTML, and the new device is inserted at the TCP device's row. So after[3] holds the new
    // device and after[4] is still the TCP one.
    EXPECT_EQ(written, (std::vector<std::wstring>{L"Dev" + std::to_wstring(found) + L" outerHTML",
                                                  L"Dev" + std::to_wstring(gone) + L" outerHTML",
                                                  L"Dev" + std::to_wstring(last) + L" insertAdjacentHTML"}));
    const auto after = rows(L"devs");
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2][1], L"b");
    EXPECT_EQ(after[3][4], L"просмотр настроить");
    EXPECT_NE(element((L"Dev" + std::to_wstring(added)).c_str()), nullptr);
    EXPECT_EQ(element((L"Dev" + std::to_wstring(gone)).c_str()), nullptr);
    EXPECT_EQ(after[4], before[4]);
    EXPECT_EQ(after[5], before[5]);

    // A page loaded again is drawn whole.
    shown();
    EXPECT_EQ(rows(L"devs"), after);
}

TEST_F(MainPageTest, ConnectionTextOfEachTransport)
{
    const auto tcp = openSilentConnection({"TCP", "10.1.2.3", 502, 0});
    const auto win = openSilentConnection({"WIN", "", 0, 0});
    ASSERT_TRUE(tcp && win);
    addSilentDevice(*tcp, 1, kPlainModel, "a");
    addSilentDevice(*win, 87, kPlainModel, "b");
    shown();
    const auto devs = rows(L"devs");
    ASSERT_EQ(devs.size(), 4u);
    // A TCP device shows its IP address; a virtual one shows only the transport kind.
    EXPECT_EQ(devs[1][2], L"IP:" + kNbsp + L"10.1.2.3");
    EXPECT_EQ(devs[2][2], L"Виртуальное");
}

TEST_F(MainPageTest, AlarmMarkCountsUrgentRulesWithActiveTriggers)
{
    const auto rtu = openSilentConnection({"RTU", "COM9", 0, 19200});
    ASSERT_TRUE(rtu);
    const int32_t device = addSilentDevice(*rtu, 17, kLockableModel, "Pumps");
    // Rules 0, 1 and 4 are set true and rule 2 false. With rules 0 to 3 active and rule 4
    // inactive, only rules 0 and 1 are both true and active, so the mark reads 2.
    setSilentRule(*rtu, device, 0, true);
    setSilentRule(*rtu, device, 1, true);
    setSilentRule(*rtu, device, 2, false);
    setSilentRule(*rtu, device, 4, true);
    // Rules 0..3 active (state 2, 3, 2, 2), rule 4 inactive.
    cacheInputRegister(*rtu, device, 122, 0xBA);
    cacheInputRegister(*rtu, device, 123, 0x00);
    AppWindow& w = shown();

    const std::wstring dev = L"dev=" + std::to_wstring(device);
    const fakedom::Node* row = element((L"Dev" + std::to_wstring(device)).c_str());
    ASSERT_NE(row, nullptr);
    const auto alarm = row->descendants(L"a");
    // The alarm link comes before view and configure and points at the rules tab of the log page.
    ASSERT_EQ(alarm.size(), 3u);
    EXPECT_EQ(alarm[0]->className(), L"exclamation");
    EXPECT_EQ(alarm[0]->attribute(L"href").value_or(L""), L"log.html?" + dev + L";tab=alg");
    EXPECT_EQ(alarm[0]->innerText(), kNbsp + L"2" + kNbsp);
    EXPECT_EQ(AppWindowTestAccess::alarmCount(w), 2);

    // The lock sign needs a lockable model and its status bit.
    EXPECT_EQ(row->innerText().find(L"\U0001F512"), std::wstring::npos);
    // Setting 0x80 in register 112 brings the lock sign; clearing register 122 leaves no active
    // rule, so the alarm link goes and the count drops to 0.
    cacheInputRegister(*rtu, device, 112, 0x80);
    cacheInputRegister(*rtu, device, 122, 0x00);
    w.renderDevicesTable();
    row = element((L"Dev" + std::to_wstring(device)).c_str());
    EXPECT_NE(row->innerText().find(L"\U0001F512"), std::wstring::npos);
    EXPECT_EQ(row->descendants(L"a").size(), 2u);
    EXPECT_EQ(AppWindowTestAccess::alarmCount(w), 0);
}

TEST_F(MainPageTest, UptimeOfTheActiveDevice)
{
    const auto rtu = openSilentConnection({"RTU", "COM9", 0, 19200});
    ASSERT_TRUE(rtu);
    const int32_t device = addSilentDevice(*rtu, 17, kPlainModel, "a");
    AppWindow& w = shown();
    // Uptime is drawn for the window's active endpoint, set here directly.
    AppWindowTestAccess::activeEndpointId(w) = device;

    w.renderUptime();
    // With no uptime register cached, the text reads unknown.
    EXPECT_EQ(element(L"inf_uptime")->innerText(), L"неизвестно");

    cacheInputRegister(*rtu, device, 101, 660);
    w.renderUptime();
    EXPECT_EQ(element(L"inf_uptime")->innerText(), L"0ч 45мин");

    // 26 hours and 5 minutes in milliseconds, 93 900 000, split into the high and low words of
    // registers 114 and 115. It renders as 1 day 2 hours 05 minutes while register 101 still holds
    // 660, so this value takes precedence.
    const uint32_t ms = ((24 + 2) * 60 + 5) * 60000u;
    cacheInputRegister(*rtu, device, 112, 0);
    cacheInputRegister(*rtu, device, 113, 0);
    cacheInputRegister(*rtu, device, 114, static_cast<uint16_t>(ms >> 16));
    cacheInputRegister(*rtu, device, 115, static_cast<uint16_t>(ms & 0xFFFF));
    w.renderUptime();
    EXPECT_EQ(element(L"inf_uptime")->innerText(), L"1д 2ч 05мин");
}

TEST_F(MainPageTest, UptimeIsThereAsThePageLoads)
{
    const auto rtu = openSilentConnection({"RTU", "COM9", 0, 19200});
    ASSERT_TRUE(rtu);
    const int32_t device = addSilentDevice(*rtu, 17, kPlainModel, "a");
    cacheInputRegister(*rtu, device, 101, 660);
    // The active device is set before any page opens, so the uptime has to come from the load
    // itself.
    AppWindowTestAccess::activeEndpointId(window()) = device;
    // Both pages that show it, before any refresh of the page has run.
    for (const wchar_t* page : {L"main.html", L"log.html"}) {
        ASSERT_TRUE(open(page));
        EXPECT_EQ(element(L"inf_uptime")->innerText(), L"0ч 45мин") << page;
    }
}

} // namespace

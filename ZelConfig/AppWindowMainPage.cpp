// The main page: the connections table with its live state cells, the
// devices table with its alarm mark, and the active device's uptime.
#include "ZelConfig/AppWindow.h"

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "ZelConfig/ConnectionStateText.h"
#include "ZelConfig/Digest64.h"
#include "ZelConfig/Edition.h"
#include "ZelConfig/HtmlTableCell.h"
#include "ZelConfig/InnerHtmlWrite.h"
#include "ZelConfig/TableRowsWrite.h"
#include "ZelConfig/ElementWalk.h"
#include "ZelConfig/UptimeText.h"
#include "qv4/core/TextCursor.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

// The state cell and the links of one connection row; %1 is the connection id.
constexpr const wchar_t* kConnectionRowTail =
    L"\n            <td class=\"conn_state\" style=\"min-width: 8em;\" id=\"conn_state_%1\">Ожидание</td>"
    L"\n            <td><a href=\"connect.html?editConn%1\">настроить</a>"
    L"\n                <a href=\"@delConn%1\">удалить</a></td>"
    L"\n            ";

// Trigger states 2 and 3: the rule's condition holds.
constexpr std::uint8_t kTriggerActive = 2;
// Codes above these limits mark a block that does not hold a valid rule.
constexpr std::uint8_t kMaxConditionCode = 6;
constexpr std::uint8_t kMaxActionCode = 7;

// A rule in alarm state: a valid block marked urgent whose trigger is active.
bool isRuleInAlarm(const ZelEndpoint::Listing& device, int index)
{
    // rules and triggerStates are indexed alike: slot i of one belongs with slot i of the other.
    const AlgCfgBlock& rule = device.rules[index];
    if (rule.condition() > kMaxConditionCode || rule.actionCode() > kMaxActionCode)
        return false;
    // Only rules marked urgent count as alarms, whatever their trigger state.
    if ((rule.action() & AlgCfgBlock::kActionUrgent) == 0)
        return false;
    const std::uint8_t state = device.triggerStates[index];
    return state == kTriggerActive || state == kTriggerActive + 1;
}

int countRulesInAlarm(const ZelEndpoint::Listing& device)
{
    int alarms = 0;
    // Every rule slot of the device is checked, empty or not.
    for (int i = 0; i < ZelEndpoint::algorithmCount(); ++i) {
        if (isRuleInAlarm(device, i))
            ++alarms;
    }
    return alarms;
}

std::wstring connectionText(const PeerDescriptor& peer)
{
    const qv4::StringRef address(peer.address);
    // A type other than the three named ones shows the bare address.
    if (peer.type == "WIN")
        return L"Виртуальное";
    if (peer.type == "RTU")
        return qv4::format(L"RS-485: %1", address);
    if (peer.type == "TCP")
        return qv4::format(L"IP: %1", address);
    return address.toWString();
}

const TableFrame& connectionsFrame()
{
    // Built on first use and shared by every redraw of the table.
    static const TableFrame frame{
        L"<tr><th>Соединение</th><th>Тип подключения</th><th>Состояние</th><th>Действие</th></tr>", 1,
        L"<tr><td class=\"nobg\" colspan=\"4\"><a href=\"connect.html?addEth\">добавить Ethernet-соединение</a></td></tr>"
        L"<tr><td class=\"nobg\" colspan=\"4\"><a href=\"connect.html?addRtu\">добавить RS-485-соединение</a></td></tr>",
        2};
    return frame;
}

const TableFrame& devicesFrame()
{
    static const TableFrame frame{
        L"<tr><th>Тип устройства</th><th>Название</th><th>Подключение</th><th>Номер</th><th>Действие</th></tr>", 1,
        L"<tr><td class=\"nobg\" colspan=\"5\"><a href=\"@updateDevs\">обновить список</a></td></tr>", 1};
    return frame;
}

Digest64& addPeer(Digest64& digest, const PeerDescriptor& peer)
{
    // All four peer fields feed the digest. A change of type, address, port or speed gives the row
    // a new value, so it is rebuilt.
    return digest.add(peer.type).add(peer.address).add(static_cast<std::uint64_t>(peer.port)).add(static_cast<std::uint64_t>(peer.speed));
}

void appendConnectionRow(std::wstring& html, int32_t connectionId, const PeerDescriptor& peer)
{
    const qv4::StringRef address(peer.address);
    html += L"<tr>";
    // A type other than the three gets no address or type cells, only the state cell and the
    // links.
    if (peer.type == "TCP") {
        appendTableCell(html, L"td", qv4::format(L"%1 : %2", address, qv4::decimalText(peer.port)));
        appendTableCell(html, L"td", L"Modbus Ethernet");
    } else if (peer.type == "RTU") {
        appendTableCell(html, L"td", qv4::format(L"%1 @ %2 бит/с", address, qv4::decimalText(peer.speed)));
        appendTableCell(html, L"td", L"Modbus RS-485");
    } else if (peer.type == "WIN") {
        appendTableCell(html, L"td", address);
        appendTableCell(html, L"td", L"Modbus Виртуальное");
    }
    html += qv4::format(kConnectionRowTail, qv4::decimalText(connectionId));
    html += L"</tr>";
}

} // namespace

void AppWindow::renderConnectionsTable()
{
    const auto connections = ZelConnection::all();
    std::vector<PeerDescriptor> peers;
    std::vector<TableRow> rows;
    peers.reserve(connections.size());
    rows.reserve(connections.size());
    for (const auto& connection : connections) {
        // peers and rows grow together, so index i of one matches index i of the other in the row
        // callback.
        peers.push_back(connection->peer());
        Digest64 content;
        rows.push_back({connection->id(), addPeer(content, peers.back()).value()});
    }
    m_mainPage.connectionRows.update(m_mainPage.connections, connectionsFrame(), rows,
                                     [&](std::wstring& html, std::size_t i) {
                                         appendConnectionRow(html, static_cast<int32_t>(rows[i].key), peers[i]);
                                     });
    // The number of connections is recorded even while a long list is still being drawn.
    m_connectionsDrawn = static_cast<int32_t>(connections.size());
}

void AppWindow::connectionStateText(const qv4::NtHtmlElement& element, uint32_t connectionId)
{
    const auto connection = ZelConnection::findById(static_cast<int32_t>(connectionId));
    // A connection removed since its row was drawn shows as not connected.
    if (!connection) {
        element.setInnerText(L"Не подключено");
        return;
    }
    // The cell is written only when its HTML differs, so unchanged states cause no redraw.
    setInnerHtmlWhenChanged(element, connectionStateHtml(connection->id(), connection->operationInfo(),
                                                         connection->statusText(), connection->msSinceLastResponse()));
}

void AppWindow::connectionStateCell(const qv4::NtHtmlElement& element, const std::wstring& idNumber)
{
    qv4::TextCursor<wchar_t> number(idNumber.data(), idNumber.data() + idNumber.size());
    uint32_t connectionId = 0;
    // The id suffix of "conn_state_12" gives connection 12. A suffix that does not parse leaves
    // the cell as it is.
    if (number.parseUInt32(connectionId))
        connectionStateText(element, connectionId);
}

void AppWindow::renderDevicesTable()
{
    // Each device is found once and its row built only when what it shows
    // changed: the list may hold a quarter of a million devices.
    struct Listed {
        // An index into peers, so each device row uses its connection's descriptor without copying
        // it per device.
        std::size_t peer;
        int alarms;
    };
    std::vector<PeerDescriptor> peers;
    std::vector<TableRow> rows;
    std::vector<Listed> listed;
    int total = 0;
    for (const auto& connection : ZelConnection::all()) {
        peers.push_back(connection->peer());
        Digest64 peerContent;
        // The peer digest is computed once per connection and folded into each of its devices'
        // digests. A changed connection therefore rebuilds all of its device rows.
        const std::uint64_t peer = addPeer(peerContent, peers.back()).value();
        for (const int32_t endpointId : connection->endpointIds()) {
            const ZelEndpoint::Listing device = ZelEndpoint(endpointId).listing();
            const int alarms = countRulesInAlarm(device);
            Digest64 content;
            // The row is rebuilt when the header bytes, Modbus address, alarm count or lock flag
            // change.
            content.add(peer)
                .add(device.header.bytes().data(), device.header.bytes().size())
                .add(device.modbusAddress)
                .add(static_cast<std::uint64_t>(alarms))
                .add(std::uint8_t{device.locked});
            rows.push_back({endpointId, content.value()});
            // The connection being walked is always the last one pushed into peers.
            listed.push_back({peers.size() - 1, alarms});
            total += alarms;
        }
    }
    m_mainPage.deviceRows.update(m_mainPage.devices, devicesFrame(), rows, [&](std::wstring& html, std::size_t i) {
        renderDeviceRow(html, static_cast<int32_t>(rows[i].key), peers[listed[i].peer], listed[i].alarms);
    });

    // The flash state changes only when the total changes, not on every refresh.
    if (total != m_alarmCount) {
        // The taskbar button flashes until the window comes to the front
        // while rules are in alarm state, and stops when none is left.
        FLASHWINFO flash = {};
        flash.cbSize = sizeof(flash);
        flash.hwnd = hwnd();
        // FLASHW_TRAY with FLASHW_TIMERNOFG flashes the taskbar button until the window comes to
        // the front; FLASHW_STOP ends the flashing.
        flash.dwFlags = total != 0 ? FLASHW_TRAY | FLASHW_TIMERNOFG : FLASHW_STOP;
        FlashWindowEx(&flash);
        m_alarmCount = total;
    }
}

void AppWindow::renderDeviceRow(std::wstring& html, int32_t endpointId, const PeerDescriptor& peer, int alarms)
{
    const ZelEndpoint device(endpointId);
    const std::wstring id = qv4::decimalText(endpointId);
    const std::wstring dev = L"dev=" + id;
    const HdrBlock header = device.header();

    html += qv4::format(L"<tr id=\"Dev%1\">\n", id);
    appendTableCell(html, L"td", findDeviceModel(header.modelCode()).m_name);
    appendTableCell(html, L"td", device.deviceName());
    appendTableCell(html, L"td", connectionText(peer));
    appendTableCell(html, L"td", L" ID=" + qv4::decimalText(static_cast<uint32_t>(device.modbusAddress())));
    // A header with model type 0 gets an empty action cell, with no view or alarm links.
    if (header.modelCode().type != 0) {
        html += L"<td>";
        if (alarms > 0) {
            // For device 7 with 2 alarms, this gives a link to "log.html?dev=7;tab=alg" reading "
            // 2 ".
            html += qv4::format(L"<a class=\"exclamation\" href=\"log.html?%1;tab=alg\">&nbsp;%2&nbsp;</a> ", dev,
                                qv4::decimalText(alarms));
        }
        html += qv4::format(L"<a href=\"log.html?%1\">просмотр</a>", dev);
        // Resolved at compile time, so the monitor edition builds no configure link and no lock
        // mark.
        if constexpr (!zelMonitorEdition) {
            html += qv4::format(L" <a href=\"edit_device.html?%1\">настроить</a>", dev);
            if (device.isLocked())
                html += L" &#x1F512;";
        }
        html += L"</td>";
    } else {
        html += L"<td></td>";
    }
    html += L"</tr>\n";
}

void AppWindow::findMainPageParts()
{
    // On other pages all three are set to null elements.
    const bool main = m_pageId == PageMain;
    m_mainPage.connections = main ? m_ie.getElementById(L"conns", 1) : qv4::NtHtmlElement();
    m_mainPage.devices = main ? m_ie.getElementById(L"devs", 1) : qv4::NtHtmlElement();
    m_mainPage.uptime = main ? m_ie.getElementById(L"inf_uptime", 1) : qv4::NtHtmlElement();
}

void AppWindow::refreshMainPageStates()
{
    ::forEachElementWithIdPrefix(m_mainPage.connections, L"conn_state_",
                                 [this](const qv4::NtHtmlElement& element, const std::wstring& idNumber) {
                                     connectionStateCell(element, idNumber);
                                 });
    // The uptime is refreshed on every call, even when neither table is still being drawn.
    renderUptime();
    // A list too long for one drawing is drawn on.
    if (m_mainPage.connectionRows.drawing())
        renderConnectionsTable();
    // Each table is redrawn only while its row writer is still drawing.
    if (m_mainPage.deviceRows.drawing())
        renderDevicesTable();
}

void AppWindow::renderUptime()
{
    // The main page uses its cached element. Any other page looks up the element each time and may
    // have none.
    const qv4::NtHtmlElement element =
        m_pageId == PageMain ? m_mainPage.uptime : m_ie.getElementById(L"inf_uptime", 1);
    if (!element)
        return;
    const ZelEndpoint device(m_activeEndpointId);
    const std::wstring text = uptimeText(device.inputRegisters(kUptimeStatusRegister, kUptimeRegisterCount),
                                         device.inputRegisters(kCoarseUptimeRegister, 1));
    // Writing only on change avoids touching the page when the uptime text is the same.
    if (element.innerText() != text)
        element.setInnerText(text);
}

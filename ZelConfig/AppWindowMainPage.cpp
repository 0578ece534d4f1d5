// The main page: the connections table with its live state cells, the
// devices table with its alarm mark, and the active device's uptime.
#include "ZelConfig/AppWindow.h"

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "ZelConfig/ConnectionStateText.h"
#include "ZelConfig/Edition.h"
#include "ZelConfig/HtmlTableCell.h"
#include "ZelConfig/InnerHtmlWrite.h"
#include "ZelConfig/UptimeText.h"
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
constexpr std::uint8_t kMaxConditionCode = 6;
constexpr std::uint8_t kMaxActionCode = 7;

// A rule in alarm state: a valid block marked urgent whose trigger is active.
bool isRuleInAlarm(const ZelEndpoint& device, int index)
{
    const AlgCfgBlock rule = device.algorithm(index);
    if (rule.condition() > kMaxConditionCode || rule.actionCode() > kMaxActionCode)
        return false;
    if ((rule.action() & AlgCfgBlock::kActionUrgent) == 0)
        return false;
    const std::uint8_t state = device.triggerState(index);
    return state == kTriggerActive || state == kTriggerActive + 1;
}

int countRulesInAlarm(const ZelEndpoint& device)
{
    int alarms = 0;
    for (int i = 0; i < ZelEndpoint::algorithmCount(); ++i) {
        if (isRuleInAlarm(device, i))
            ++alarms;
    }
    return alarms;
}

std::wstring connectionText(const PeerDescriptor& peer)
{
    const qv4::StringRef address(peer.address);
    if (peer.type == "WIN")
        return L"Виртуальное";
    if (peer.type == "RTU")
        return qv4::format(L"RS-485: %1", address);
    if (peer.type == "TCP")
        return qv4::format(L"IP: %1", address);
    return address.toWString();
}

} // namespace

void AppWindow::renderConnectionsTable()
{
    std::wstring html = L"<tr><th>Соединение</th><th>Тип подключения</th><th>Состояние</th><th>Действие</th></tr>";
    const auto connections = ZelConnection::all();
    for (const auto& connection : connections) {
        const PeerDescriptor peer = connection->peer();
        const qv4::StringRef address(peer.address);
        html += L"<tr>";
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
        html += qv4::format(kConnectionRowTail, qv4::decimalText(connection->id()));
        html += L"</tr>";
    }
    html += L"<tr><td class=\"nobg\" colspan=\"4\"><a href=\"connect.html?addEth\">добавить Ethernet-соединение</a></td></tr>"
            L"<tr><td class=\"nobg\" colspan=\"4\"><a href=\"connect.html?addRtu\">добавить RS-485-соединение</a></td></tr>";
    setInnerHtmlWhenChanged(m_ie.getElementById(L"conns", 1), html);
    m_connectionsDrawn = static_cast<int32_t>(connections.size());
}

void AppWindow::connectionStateText(const qv4::NtHtmlElement& element, uint32_t connectionId)
{
    const auto connection = ZelConnection::findById(static_cast<int32_t>(connectionId));
    if (!connection) {
        element.setInnerText(L"Не подключено");
        return;
    }
    element.setInnerHtml(connectionStateHtml(connection->id(), connection->operationInfo(), connection->statusText(),
                                             connection->msSinceLastResponse()));
}

void AppWindow::renderDevicesTable()
{
    std::wstring html = L"<tr><th>Тип устройства</th><th>Название</th><th>Подключение</th><th>Номер</th>"
                        L"<th>Действие</th></tr>";
    int total = 0;
    for (const auto& connection : ZelConnection::all()) {
        const PeerDescriptor peer = connection->peer();
        for (const int32_t endpointId : connection->endpointIds()) {
            const int alarms = countRulesInAlarm(ZelEndpoint(endpointId));
            renderDeviceRow(html, endpointId, peer, alarms);
            total += alarms;
        }
    }
    html += L"<tr><td class=\"nobg\" colspan=\"5\"><a href=\"@updateDevs\">обновить список</a></td></tr>";
    setInnerHtmlWhenChanged(m_ie.getElementById(L"devs", 1), html);

    if (total != m_alarmCount) {
        // The taskbar button flashes until the window comes to the front
        // while rules are in alarm state, and stops when none is left.
        FLASHWINFO flash = {};
        flash.cbSize = sizeof(flash);
        flash.hwnd = hwnd();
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
    if (header.modelCode().type != 0) {
        html += L"<td>";
        if (alarms > 0) {
            html += qv4::format(L"<a class=\"exclamation\" href=\"log.html?%1;tab=alg\">&nbsp;%2&nbsp;</a> ", dev,
                                qv4::decimalText(alarms));
        }
        html += qv4::format(L"<a href=\"log.html?%1\">просмотр</a>", dev);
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

void AppWindow::renderUptime()
{
    const qv4::NtHtmlElement element = m_ie.getElementById(L"inf_uptime", 1);
    if (!element)
        return;
    const ZelEndpoint device(m_activeEndpointId);
    const std::wstring text = uptimeText(device.inputRegisters(kUptimeStatusRegister, kUptimeRegisterCount),
                                         device.inputRegisters(kCoarseUptimeRegister, 1));
    if (element.innerText() != text)
        element.setInnerText(text);
}

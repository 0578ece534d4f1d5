// The connection page: the form that adds an RTU or Ethernet connection or
// changes one, and the list of the edited connection's devices.
#include "ZelConfig/AppWindow.h"
#include "ZelConfig/Configuration.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "qv4/core/Format.h"
#include "qv4/core/Logger.h"
#include "qv4/core/NumberText.h"
#include "qv4/core/TextCursor.h"
#include "ZelConfig/AppPaths.h"
#include "ZelConfig/ComPortList.h"
#include "ZelConfig/DeviceEntries.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/PortReleaseWait.h"
#include "ZelConfig/SelectOptions.h"
#include "ZelConfig/ValueText.h"
#include "ZelHost/DevicePlace.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"

namespace {

constexpr uint32_t kNavigateNoHistory = 2;
constexpr int kDevicesPerRow = 10;

using WideCursor = qv4::TextCursor<wchar_t>;

// The number right after the first occurrence of word; false when the word
// is missing or no 32-bit number follows it.
bool numberAfter(const std::wstring& text, const wchar_t* word, uint32_t& number)
{
    WideCursor rest = WideCursor(text.data(), text.data() + text.size()).afterFirst(word);
    return !rest.isNull() && rest.parseUInt32(number);
}

bool contains(const std::wstring& text, const wchar_t* word)
{
    return text.find(word) != std::wstring::npos;
}

std::wstring withoutWhiteSpace(const std::wstring& text)
{
    std::wstring kept;
    for (wchar_t c : text) {
        if (!std::iswspace(c))
            kept += c;
    }
    return kept;
}

// A TCP port: after blanks, a leading decimal number of 1..65535; what
// follows it is not looked at.
bool parseTcpPort(const std::wstring& text, uint16_t& port)
{
    WideCursor cursor = trimBlanks(WideCursor(text.data(), text.data() + text.size()));
    return cursor.parseUInt16(port) && port != 0;
}

std::string narrow(const std::wstring& text)
{
    return qv4::StringRef(text).toString();
}

void navigateToMainPage(qv4::NtWebBrowser& browser)
{
    browser.navigate(qv4::format(L"%1UI\\main.html", g_exeDir), kNavigateNoHistory);
}

void leaveWithWrongParameters(qv4::NtWebBrowser& browser)
{
    qv4::appLogger.startLine() << L"Connection UI: wrong parameters" << std::endl;
    navigateToMainPage(browser);
}

} // namespace

void AppWindow::onConnectPageLoaded(const std::wstring& url)
{
    PeerDescriptor form{std::string(), "192.168.1.240", 502, 19200};
    m_ie.getElementById(L"connRtu", 1).hide();
    m_ie.getElementById(L"connEthernet", 1).hide();

    uint32_t editedId = 0;
    if (numberAfter(url, L"editConn", editedId)) {
        const auto edited = ZelConnection::findById(static_cast<int32_t>(editedId));
        if (!edited) {
            // A link to a connection that is gone: nothing to edit, and the
            // connection of an earlier visit must not be touched.
            m_connectIndex = 0;
            leaveWithWrongParameters(m_ie);
            return;
        }
        m_connectIndex = edited->id();
        const PeerDescriptor peer = edited->peer();
        form.type = peer.type;
        form.address = peer.address;
        form.port = peer.port;
        form.speed = peer.speed;
        if (peer.type == "RTU") {
            m_connectKind = 1;
            m_ie.getElementById(L"connRtu", 1).show();
        } else if (peer.type == "TCP") {
            m_connectKind = 2;
            m_ie.getElementById(L"connEthernet", 1).show();
        }
    } else if (contains(url, L"addRtu")) {
        m_connectKind = 1;
        m_connectIndex = 0;
        m_ie.getElementById(L"connRtu", 1).show();
    } else if (contains(url, L"addEth")) {
        m_connectKind = 2;
        m_connectIndex = 0;
        m_ie.getElementById(L"connEthernet", 1).show();
    } else {
        leaveWithWrongParameters(m_ie);
        return;
    }

    const qv4::NtHtmlElement existing = m_ie.getElementById(L"existing_devices", 1);
    if (m_connectIndex != 0)
        existing.show();
    else
        existing.hide();

    m_comList = SelectField(m_ie.getElementById(L"com_list", 1));
    m_baudRate = SelectField(m_ie.getElementById(L"baud_rate", 1));
    m_ipAddr = InputField(m_ie.getElementById(L"ip_addr", 1));
    m_ipPort = InputField(m_ie.getElementById(L"ip_port", 1));

    if (m_connectKind == 1) {
        if (m_comList) {
            clearSelectOptions(m_comList);
            appendSelectOption(m_comList, L"Не подключено", L"");
            const std::wstring address = qv4::StringRef(form.address).toWString();
            int selected = -1;
            // An edited connection keeps its port even when the system no
            // longer lists it; a new one has no port yet.
            const std::vector<ComPortEntry> ports =
                form.type == "RTU" ? withPortListed(listComPorts(), address) : listComPorts();
            for (size_t i = 0; i < ports.size(); ++i) {
                appendSelectOption(m_comList, ports[i].portName + L" | " + ports[i].friendlyName, ports[i].portName);
                if (ports[i].portName == address)
                    selected = static_cast<int>(i);
            }
            setSelectedIndex(m_comList, selected + 1);
        }
        if (m_baudRate)
            m_baudRate.setValue(qv4::decimalText(form.speed));
    } else if (m_connectKind == 2) {
        m_ipAddr.setValue(qv4::StringRef(form.address));
        m_ipPort.setValue(qv4::decimalText(form.port));
    }
    renderKnownDevices();
}

void AppWindow::renderKnownDevices()
{
    const auto connection = ZelConnection::findById(m_connectIndex);
    m_ie.getElementById(L"btn_scan", 1).setDisabled(!connection || !connection->operationInfo().name.empty());
    if (!connection)
        return;

    std::vector<uint8_t> addresses;
    for (const int32_t endpointId : connection->endpointIds())
        addresses.push_back(connection->addressOfEndpoint(endpointId));
    std::sort(addresses.begin(), addresses.end());

    std::wstring html;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i % kDevicesPerRow == 0)
            html += html.empty() ? L"<tr>" : L"</tr><tr>";
        html += qv4::format(L"<td class=\"device\">%1 <a href=\"@delDev%1\">x</a></td>",
                            qv4::decimalText(static_cast<uint32_t>(addresses[i])));
    }
    html += L"</tr>";
    m_ie.setInnerHtml(L"knownDevices", html);
}

bool AppWindow::onConnectPageNavigate(const std::wstring& url)
{
    if (url.ends_with(L"@applyEth")) {
        applyEthernetConnection();
        return true;
    }
    if (url.ends_with(L"@applyRtu")) {
        applyRtuConnection();
        return true;
    }
    const auto connection = ZelConnection::findById(m_connectIndex);
    if (connection && url.ends_with(L"@scanConn")) {
        connection->postScan();
        return true;
    }
    if (url.ends_with(L"@addDevice")) {
        // A device address, as the identifiers tab takes one: anything else
        // is marked, and nothing is added.
        const qv4::NtHtmlElement field = m_ie.getElementById(L"add_dev_id", 1);
        int32_t address = 0;
        if (connection && readIntFieldInRange(field, kMinDeviceAddress, kMaxDeviceAddress, &address)) {
            addDeviceEntry(*connection, static_cast<uint8_t>(address));
            renderKnownDevices();
            postMessage(WM_RELOAD_CONNECTIONS); // reads it, and saves the configuration
            InputField(field).setValue(L"");
        }
        return true;
    }
    if (connection && contains(url, L"@delDev")) {
        WideCursor rest = WideCursor(url.data(), url.data() + url.size()).afterFirst(L"@delDev");
        uint8_t address = 0;
        if (rest.parseUInt8(address) &&
            confirm(qv4::format(L"Удалить соединение с устройством #%1?", qv4::decimalText(uint32_t{address})))) {
            removeDevice(*connection, address);
            renderKnownDevices();
            postMessage(WM_RELOAD_CONNECTIONS);
        }
        return true;
    }
    return false;
}

// A mistake in the form is marked on its field; the page and the edited
// connection stay as they are until the form is right.
void AppWindow::applyEthernetConnection()
{
    const std::string host = narrow(withoutWhiteSpace(m_ipAddr.value()));
    uint16_t port = 0;
    const bool portValid = parseTcpPort(m_ipPort.value(), port);
    setErrorHighlight(m_ipAddr.element(), host.empty());
    setErrorHighlight(m_ipPort.element(), !portValid);
    if (host.empty() || !portValid)
        return;

    const auto edited = ZelConnection::findById(m_connectIndex);
    if (edited && edited->peer() == PeerDescriptor{"TCP", host, port, 0}) {
        // Unchanged settings: a new connection to the same peer would be
        // the edited one itself, so it stays and only scans again.
        edited->postScan();
        m_connectIndex = 0;
    } else {
        if (edited)
            edited->postDisconnect();
        const auto created = makeTcpConnection(host, port);
        if (!created) {
            if (edited)
                edited->postConnect();
            return;
        }
        takeOverConnection(edited, *created);
    }
    finishConnectionApply(L"Applied Ethernet connection");
}

void AppWindow::applyRtuConnection()
{
    const std::wstring portName = m_comList.value();
    const std::wstring speedText = m_baudRate.value();
    WideCursor speedCursor(speedText.data(), speedText.data() + speedText.size());
    uint32_t speed = 0;
    const bool speedValid = speedCursor.parseUInt32(speed);
    setErrorHighlight(m_comList.element(), portName.empty());
    setErrorHighlight(m_baudRate.element(), !speedValid);
    if (portName.empty() || !speedValid)
        return;

    const auto edited = ZelConnection::findById(m_connectIndex);
    const PeerDescriptor peer{"RTU", narrow(portName), 0, static_cast<int32_t>(speed)};
    if (edited && edited->peer() == peer) {
        // As for Ethernet: the same port and speed keep the connection.
        edited->postScan();
        m_connectIndex = 0;
    } else {
        if (edited) {
            edited->postDisconnect();
            waitForPortRelease();
        }
        const auto created = makeRtuConnection(peer.address, peer.speed);
        if (!created) {
            if (edited)
                edited->postConnect();
            return;
        }
        takeOverConnection(edited, *created);
    }
    finishConnectionApply(L"Applied RTU connection");
}

// The replacement starts with the devices of the connection it replaces, so
// that a device silent at the moment stays listed; the scan adds the others.
void AppWindow::takeOverConnection(const std::shared_ptr<ZelConnection>& replaced, ZelConnection& replacement)
{
    if (replaced) {
        copyDeviceEntries(*replaced, replacement);
        noteConnectionTakenOver(replaced->id(), replacement.id());
    }
    replacement.postScan();
}

void AppWindow::finishConnectionApply(const wchar_t* logLine)
{
    ZelConnection::remove(m_connectIndex);
    m_connectIndex = 0;
    qv4::appLogger.startLine() << logLine << std::endl;
    navigateToMainPage(m_ie);
    postMessage(WM_RELOAD_CONNECTIONS);
}

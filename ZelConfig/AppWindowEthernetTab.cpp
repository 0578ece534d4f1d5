// The Ethernet tab of edit_device.html: network settings, the built-in
// servers, NTP and the time zone, and the device strings that go with them.
#include "ZelConfig/AppWindow.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ZelConfig/DeviceAddressCheck.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/MacAddressText.h"
#include "ZelConfig/TabFieldReaders.h"
#include "ZelConfig/TimeZoneText.h"
#include "ZelConfig/ValueText.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "qv4/core/TextCursor.h"

namespace {

// A model with none of these flags has no server choice. The selection block stays hidden, and
// showServerSettings does nothing.
constexpr std::uint32_t kServerChoiceFlags =
    DeviceCapability::kHttpServer | DeviceCapability::kSnmpServer | DeviceCapability::kMqttServer;

// The fields of the network block, then those of the servers block.
const std::vector<std::wstring> kNetworkFields = {
    L"ipaddr", L"ipport", L"macaddr", L"ipsubnet", L"ipdns", L"ipgateway",
};
// These are the fields filled from and read into SrvBlock. followBlock is given the whole list, as
// it is given the network list for TcpBlock.
const std::vector<std::wstring> kServerFields = {
    L"ntp_period",     L"timezone",  L"eth_server_mode", L"syslog_port",
    L"http_port",      L"http_hide_unused_inputs",      L"http_allow_set_outputs",
    L"snmp_port",      L"snmp_trap_port", L"snmp_hide_unused_alarms",       L"snmp_write_coils",
    L"snmp_alarm_delay", L"mqtt_port",
};

// These ids name the inputs "strf_<id>". They are cleared and locked in initEthernetTab, then
// checked and written as one group by applyEthernet.
const std::vector<int> kEthernetStrings = {150, 171, 172, 173, 174, 175, 176};

// The server mode the select shows; fallback when it shows none.
std::uint8_t chosenServerMode(const SelectField& select, std::uint8_t fallback)
{
    // The whole value must be a byte number. "3" gives 3, while "" or "3x" give the fallback.
    const std::wstring value = select.value();
    qv4::TextCursor<wchar_t> cursor(value.data(), value.data() + value.size());
    std::uint8_t mode = 0;
    return cursor.parseUInt8(mode) && cursor.isEmpty() ? mode : fallback;
}

std::uint16_t withBit(std::uint16_t word, std::uint16_t bit, bool on)
{
    // For example, word 0x0005 with bit 0x0004 off gives 0x0001; with bit 0x0002 on it gives
    // 0x0007.
    return static_cast<std::uint16_t>(on ? word | bit : word & ~bit);
}

} // namespace

void AppWindow::initEthernetTab()
{
    // Every field starts empty and locked. updateEthernetTab fills and unlocks a group only once
    // its block is read.
    clearAndLockFields(kNetworkFields);
    clearAndLockFields(kServerFields);

    const std::uint32_t flags = static_cast<std::uint32_t>(activeModelFlags());
    const struct {
        std::uint32_t flag;
        const wchar_t* option;
    } modeOptions[] = {
        {DeviceCapability::kHttpServer, L"eth_server_mode_http"},
        {DeviceCapability::kSnmpServer, L"eth_server_mode_snmp"},
        {DeviceCapability::kMqttServer, L"eth_server_mode_mqtt"},
    };
    // Only a model read from the device says which servers it lacks: a
    // removed option cannot come back.
    const bool modelKnown = ZelEndpoint(m_activeEndpointId).isBlockRead(HdrBlock::kRegister);
    // With the model still unknown all three options stay, because a removed option cannot be
    // restored.
    for (const auto& option : modeOptions) {
        if (modelKnown && (flags & option.flag) == 0)
            m_ie.getElementById(option.option, 1).setOuterHtml(L"");
    }
    const bool ntp = (flags & DeviceCapability::kNtp) != 0;
    m_ie.showElement(L"ntp_setup_1", ntp);
    m_ie.showElement(L"ntp_setup_2", ntp);

    for (int id : kEthernetStrings)
        clearAndLockInput(L"strf_" + qv4::decimalText(static_cast<std::int32_t>(id)));

    // The server select is shown only for a model with at least one server and without
    // kHttpWithoutServerBlock.
    m_ie.showElement(L"server_selection",
                     (flags & kServerChoiceFlags) != 0 && (flags & DeviceCapability::kHttpWithoutServerBlock) == 0);
    m_ie.showElement(L"http_set_coils_setup", (flags & DeviceCapability::kHttpSetOutputs) != 0);
}

void AppWindow::updateEthernetTab()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const TcpBlock network = endpoint.ethernet();
    // The network fields are written only when followBlock reports the block followed and the
    // block holds data. Otherwise the fields stay as they are.
    if (followBlock(TcpBlock::kRegister, kNetworkFields) && network.isLoaded()) {
        setFieldValue(L"ipaddr", ipv4Text(network.ip()));
        setFieldInt(L"ipport", network.port());
        setFieldValue(L"macaddr", macText(network.mac()));
        setFieldValue(L"ipsubnet", ipv4Text(network.subnetMask()));
        setFieldValue(L"ipdns", ipv4Text(network.dns()));
        setFieldValue(L"ipgateway", ipv4Text(network.gateway()));
    }

    // The panel below the mode select shows the fields of the mode chosen
    // there. The select, and so the panel, takes the device's mode only
    // when it is filled, once per read of the block (the user's choice
    // stays while the device's mode does); from then on both follow the
    // user's choice (the select's onchange).
    const SelectField modeSelect(m_ie.getElementById(L"eth_server_mode", 1));
    // The select's lock state is read before and after followBlock, so the step where followBlock
    // locks it can be seen.
    const bool modeWasLocked = !modeSelect.isEnabled();
    const SrvBlock servers = endpoint.servers();
    const bool read = followBlock(SrvBlock::kRegister, kServerFields) && servers.isLoaded();
    const bool modeLocked = !modeSelect.isEnabled();
    // The block is not readable and the select has just been locked, so the panel falls back to
    // the fields of the off mode.
    if (!read) {
        if (modeLocked && !modeWasLocked)
            showServerSettings(SrvBlock::kModeOff);
        return;
    }
    setFieldInt(L"ntp_period", servers.ntpPeriod());
    setFieldValue(L"timezone", timeZoneText(servers.timeZone()));
    setFieldInt(L"eth_server_mode", servers.mode());
    // While the select is locked, the panel follows its value. It falls back to the device's mode
    // when the value is not a plain byte.
    if (modeLocked)
        showServerSettings(chosenServerMode(modeSelect, servers.mode()));
    setFieldInt(L"syslog_port", servers.syslogPort());
    setFieldInt(L"http_port", servers.httpPort());
    setFieldInt(L"snmp_port", servers.snmpPort());
    setFieldInt(L"snmp_trap_port", servers.snmpTrapPort());
    const std::int32_t delay = servers.snmpAlarmDelay();
    // The delay is kept in tenths of a second. For example, 37 is shown as "3.7".
    setFieldValue(L"snmp_alarm_delay", qv4::format(L"%1.%2", qv4::decimalText(delay / 10), qv4::decimalText(delay % 10)));
    setFieldInt(L"mqtt_port", servers.mqttPort());
    setChecked(L"http_hide_unused_inputs", (servers.httpOptions() & SrvBlock::kHttpHideUnusedInputs) != 0);
    setChecked(L"http_allow_set_outputs", (servers.httpOptions() & SrvBlock::kHttpSetOutputs) != 0);
    setChecked(L"snmp_hide_unused_alarms", (servers.snmpOptions() & SrvBlock::kSnmpHideUnusedAlarms) != 0);
    setChecked(L"snmp_write_coils", (servers.snmpOptions() & SrvBlock::kSnmpWriteCoils) != 0);
}

void AppWindow::showServerSettings(std::uint8_t mode)
{
    // A model without a server choice has no panel to switch, and the page script is not run.
    if ((static_cast<std::uint32_t>(activeModelFlags()) & kServerChoiceFlags) == 0)
        return;
    // Runs the page's changeServer with the mode number, for example "changeServer(2);".
    const std::wstring script = qv4::format(L"changeServer(%1);", qv4::decimalText(static_cast<std::int32_t>(mode)));
    m_ie.htmlWindow().execScript(script);
}

bool AppWindow::readNetworkSettings(TcpBlock* block)
{
    // Reads into a copy. The caller's block changes only when every field is valid, and a null
    // block only validates the form.
    TcpBlock local = block != nullptr ? *block : TcpBlock();
    // Each field is read only when the one before it was valid, so the
    // first bad one is the one marked.
    Ipv4Address address{};
    bool valid = readNetworkAddressField(InputField(m_ie.getElementById(L"ipaddr", 1)), &address);
    if (valid) {
        local.setIp(address);
        std::uint16_t port = 0;
        valid = readPortField(m_ie.getElementById(L"ipport", 1), &port);
        if (valid)
            local.setPort(port);
    }
    if (valid && (valid = readNetworkAddressField(InputField(m_ie.getElementById(L"ipsubnet", 1)), &address)))
        local.setSubnetMask(address);
    if (valid && (valid = readNetworkAddressField(InputField(m_ie.getElementById(L"ipdns", 1)), &address)))
        local.setDns(address);
    if (valid && (valid = readNetworkAddressField(InputField(m_ie.getElementById(L"ipgateway", 1)), &address)))
        local.setGateway(address);

    // The MAC is read whatever happened before, and a bad MAC also makes the result invalid.
    MacAddress mac{};
    if (readMacField(InputField(m_ie.getElementById(L"macaddr", 1)), mac))
        local.setMac(mac);
    else
        valid = false;

    if (valid && block != nullptr)
        *block = local;
    return valid;
}

bool AppWindow::readServerSettings(SrvBlock* block)
{
    SrvBlock local = block != nullptr ? *block : SrvBlock();

    const qv4::NtHtmlElement modeElement = m_ie.getElementById(L"eth_server_mode", 1);
    std::uint8_t mode = 0;
    // A mode above kMaxMode is refused like an unreadable one, and the select is marked or
    // unmarked each time.
    bool valid = readByteField(modeElement, &mode) && mode <= SrvBlock::kMaxMode;
    setErrorHighlight(modeElement, !valid);
    std::uint16_t port = 0;
    if (valid) {
        local.setMode(mode);
        valid = readPortField(m_ie.getElementById(L"syslog_port", 1), &port);
        if (valid)
            local.setSyslogPort(port);
    }
    // Only the chosen server's fields are read: the others are hidden.
    if (valid && mode == SrvBlock::kModeHttp) {
        if ((valid = readPortField(m_ie.getElementById(L"http_port", 1), &port)))
            local.setHttpPort(port);
    } else if (valid && mode == SrvBlock::kModeSnmp) {
        if ((valid = readPortField(m_ie.getElementById(L"snmp_port", 1), &port)))
            local.setSnmpPort(port);
        if (valid && (valid = readPortField(m_ie.getElementById(L"snmp_trap_port", 1), &port)))
            local.setSnmpTrapPort(port);
        double delay = 0;
        // The delay must lie in 0..25.5 s. It is stored in tenths as one byte, so 2.5 s is written
        // as 25 and 25.5 s as 255.
        if (valid && (valid = readDoubleFieldInRange(InputField(m_ie.getElementById(L"snmp_alarm_delay", 1)), 0.0,
                                                     25.5, &delay)))
            local.setSnmpAlarmDelay(static_cast<std::uint8_t>(delay * 10));
        // The SNMP option bits are taken from the form only in SNMP mode. In other modes the block
        // keeps the device's bits.
        std::uint16_t options = local.snmpOptions();
        options = withBit(options, SrvBlock::kSnmpHideUnusedAlarms, isChecked(L"snmp_hide_unused_alarms"));
        options = withBit(options, SrvBlock::kSnmpWriteCoils, isChecked(L"snmp_write_coils"));
        local.setSnmpOptions(options);
    } else if (valid && mode == SrvBlock::kModeMqtt) {
        if ((valid = readPortField(m_ie.getElementById(L"mqtt_port", 1), &port)))
            local.setMqttPort(port);
    }

    // The HTTP option bits are read in every mode. They change the block even when HTTP is not
    // chosen.
    std::uint16_t httpOptions = local.httpOptions();
    httpOptions = withBit(httpOptions, SrvBlock::kHttpHideUnusedInputs, isChecked(L"http_hide_unused_inputs"));
    httpOptions = withBit(httpOptions, SrvBlock::kHttpSetOutputs, isChecked(L"http_allow_set_outputs"));
    local.setHttpOptions(httpOptions);

    std::uint8_t ntpPeriod = 0;
    // NTP and the time zone are read only when everything before them was valid.
    if (valid && (valid = readByteField(m_ie.getElementById(L"ntp_period", 1), &ntpPeriod)))
        local.setNtpPeriod(ntpPeriod);
    std::int8_t zone = 0;
    if (valid && (valid = parseTimezoneField(InputField(m_ie.getElementById(L"timezone", 1)), &zone)))
        local.setTimeZone(zone);

    if (valid && block != nullptr)
        *block = local;
    return valid;
}

void AppWindow::applyEthernet()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const std::shared_ptr<ZelConnection> connection = endpoint.connection();
    if (!connection)
        return;
    // This button id names the apply for the write, refusal and block checks below.
    const wchar_t* const button = L"btnApplyEthernet";
    // The servers step runs where the block exists, as its read does; the
    // strings go with every model whose HTTP server has settings of its own.
    const bool hasServerBlock = SrvBlock::appliesTo(activeDeviceModel());
    const bool hasServerStrings =
        (static_cast<std::uint32_t>(activeModelFlags()) & DeviceCapability::kHttpWithoutServerBlock) == 0;
    std::vector<std::uint16_t> blocks = {TcpBlock::kRegister};
    if (hasServerBlock)
        blocks.push_back(SrvBlock::kRegister);
    // Nothing is applied until each block to be written was read from the device.
    if (!checkBlocksRead(button, blocks))
        return;

    const TcpBlock deviceNetwork = endpoint.ethernet();
    TcpBlock network = deviceNetwork;
    if (!readNetworkSettings(&network))
        return refuseWrite(button);
    // The addresses are compared by their text and the port by value. The MAC does not count as an
    // address change.
    bool addressChanged = ipv4Text(network.ip()) != ipv4Text(deviceNetwork.ip()) ||
                          ipv4Text(network.subnetMask()) != ipv4Text(deviceNetwork.subnetMask()) ||
                          ipv4Text(network.gateway()) != ipv4Text(deviceNetwork.gateway()) ||
                          ipv4Text(network.dns()) != ipv4Text(deviceNetwork.dns()) ||
                          network.port() != deviceNetwork.port();

    const SrvBlock deviceServers = endpoint.servers();
    SrvBlock servers = deviceServers;
    if (hasServerBlock) {
        if (!readServerSettings(&servers))
            return refuseWrite(button);
        // A new server mode also counts as an address change, because the device restarts on it.
        addressChanged = addressChanged || servers.mode() != deviceServers.mode();
    }
    if (hasServerStrings && !checkStringFields(button, kEthernetStrings))
        return;
    const std::string host = qv4::StringRef(ipv4Text(network.ip())).toString();
    if (addressChanged) {
        const std::wstring taken =
            networkAddressTakenText(host, network.port(), endpoint.modbusAddress(), m_activeEndpointId);
        // An address and port already used by another device refuse the apply with that message.
        if (!taken.empty())
            return refuseWrite(button, taken);
    }

    // When no strings are written and neither block differs, the apply begins and ends at once
    // with result 0, and postWrites is skipped.
    const bool anyWrite = hasServerStrings || !(servers == deviceServers) || !(network == deviceNetwork);
    if (!anyWrite) {
        beginWrite(button);
        endWrite(0);
    }
    bool serversPosted = false;
    bool networkPosted = false;
    // The writes run in a fixed order: strings first, then servers, then network. The first that
    // fails stops the rest, and the flags record which block writes were posted.
    const bool posted = anyWrite && postWrites(button, blocks, [&](ZelConnection& c) {
        if (hasServerStrings &&
            !(writeEditedStrings(kEthernetStrings) && c.commitStrings(m_activeEndpointId, 0x2C00)))
            return false;
        // The device restarts on its new server and network settings, maybe
        // at another address: nothing of this apply may be queued behind them.
        if (!(servers == deviceServers) && !(serversPosted = c.writeServers(m_activeEndpointId, servers)))
            return false;
        return network == deviceNetwork || (networkPosted = c.writeEthernet(m_activeEndpointId, network));
    });

    // Once the device took the last of them, it answers at its new address:
    // it is followed to a connection there.
    if (posted && addressChanged && (serversPosted || networkPosted))
        expectNetworkMove(connection, host, network.port(), networkPosted ? TcpBlock::kRegister : SrvBlock::kRegister);
    const PeerDescriptor line = connection->peer();
    // The move is described only on a TCP line whose written address or port differs. It shows the
    // old and new host:port.
    if (posted && networkPosted && line.type == "TCP" &&
        (network.ip() != deviceNetwork.ip() || network.port() != deviceNetwork.port()))
        describeMove(qv4::format(L"по адресу %1:%2", qv4::StringRef(line.address).toWString(), std::to_wstring(line.port)),
                     qv4::format(L"по адресу %1:%2", qv4::StringRef(host).toWString(), std::to_wstring(network.port())));

    // The tabs are refreshed and the connections reloaded whether or not anything was posted.
    refreshEditDeviceTabs();
    postMessage(WM_RELOAD_CONNECTIONS);
}

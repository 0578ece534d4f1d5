// The device view page, log.html: the device's identity and network
// settings, its live inputs and outputs, its alarm rules and its event log.
#include <string>

#include "ZelConfig/AccessLevelText.h"
#include "ZelConfig/AppWindow.h"
#include "ZelConfig/CoilTable.h"
#include "ZelConfig/Edition.h"
#include "ZelConfig/EventLogHtml.h"
#include "ZelConfig/InnerHtmlWrite.h"
#include "ZelConfig/InputListHtml.h"
#include "ZelConfig/RegisterCells.h"
#include "ZelConfig/ShowValueOrNoData.h"
#include "ZelConfig/ValueText.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/Format.h"
#include "qv4/core/Logger.h"
#include "qv4/core/NumberText.h"

namespace {

// The event log shown: the newest records only.
constexpr int kShownLogRecords = 250;
// The device's status registers, read once a minute while the page is shown.
constexpr std::uint16_t kStatusRegister = 112;
// Five status registers starting at kStatusRegister; requestDeviceLog asks for them in one read.
constexpr std::uint16_t kStatusRegisterCount = 5;
// The period in milliseconds carried by the status read packet: 60000 ms is the one minute in the
// comment above.
constexpr std::int32_t kStatusPeriodMs = 60000;

// A model's temperature area: the first register is the tag, then the
// on-board sensor, then up to seven more sensors or one humidity channel,
// then the external sensors from the ninth on.
constexpr std::uint32_t kFlagTemperatureSensor = 0x0004;
// The offsets below count from the area's start, which is its tag register. For an area starting
// at 200: the on-board sensor is 201, the second group 202..208 and the external sensors 209 on.
constexpr std::uint16_t kOnBoardSensor = 1;
constexpr std::uint16_t kSecondSensor = 2;
constexpr std::uint16_t kSensorGroupSize = 7;
constexpr std::uint16_t kExternalSensors = 9;

// A unit of 'H' or '1' marks a humidity channel. Both sensorRows paths treat the two alike.
bool isHumidityUnit(char unit) { return unit == 'H' || unit == '1'; }

// The rows of the inputs whose registers of first .. first + count - 1 are cached.
std::wstring rowsFor(const ZelEndpoint& endpoint, std::uint16_t first, int count, bool selectable)
{
    // Guards the case where an area is too short for the part asked. For example, a temperature
    // area of count 9 leaves 9 - 9 = 0 external sensors, and no rows are added.
    if (count <= 0)
        return {};
    return inputListHtml(endpoint.m_endpointId,
                         registerKeys(endpoint.inputRegisters(first, static_cast<std::uint16_t>(count))), selectable);
}

// True when any descriptor inside the area, after its tag register and before start + count, has
// the temperature sensor flag. The tag register itself never counts because of the strict >.
bool hasTemperatureSensor(const DeviceModel& model)
{
    const RegisterArea& area = model.m_temperaturesArea;
    for (const auto& [key, descriptor] : model.m_descriptors) {
        if (key > area.start && key < area.start + area.count && (descriptor.flags & kFlagTemperatureSensor))
            return true;
    }
    return false;
}

// A model with a flagged temperature sensor gets the fixed layout. The on-board row is always
// shown, the second slot only when its unit says what it is, and external rows only when the ninth
// slot is a temperature.
std::wstring sensorRows(const ZelEndpoint& endpoint, const DeviceModel& model, bool selectable)
{
    const std::uint16_t t0 = model.m_temperaturesArea.start;
    const int tc = model.m_temperaturesArea.count;
    std::wstring html;
    // Any other model lists each register of the area, after the tag, whose unit is a temperature
    // or humidity, one row each.
    if (hasTemperatureSensor(model)) {
        html += rowsFor(endpoint, t0 + kOnBoardSensor, 1, selectable);
        const char second = endpoint.inputUnit(t0 + kSecondSensor);
        if (second == 'T') {
            html += L"<br />";
            html += rowsFor(endpoint, t0 + kSecondSensor, kSensorGroupSize, selectable);
        } else if (isHumidityUnit(second)) {
            html += L"<br />";
            html += rowsFor(endpoint, t0 + kSecondSensor, 1, selectable);
        }
        // The external rows run from t0 + 9 to the area's last register. With start 200 and count
        // 16, that is 209..215, seven rows.
        if (endpoint.inputUnit(t0 + kExternalSensors) == 'T') {
            html += L" &nbsp; ";
            html += rowsFor(endpoint, t0 + kExternalSensors, tc - kExternalSensors, selectable);
        }
        return html;
    }
    for (int r = t0 + 1; r < t0 + tc; ++r) {
        const char unit = endpoint.inputUnit(static_cast<std::uint16_t>(r));
        if (unit == 'T' || isHumidityUnit(unit))
            html += rowsFor(endpoint, static_cast<std::uint16_t>(r), 1, selectable);
    }
    return html;
}

// A port of 0 or 0xFFFF is shown as no data rather than as a number.
bool isPortSet(std::uint16_t port) { return port != 0 && port != 0xFFFF; }

std::wstring portText(std::uint16_t port) { return qv4::decimalText(static_cast<std::uint32_t>(port)); }

// What the Modbus TCP interface allows, from the protection word's access
// level; full access on a device that does not keep one.
std::wstring modbusAccessText(const SecBlock& security)
{
    return tcpAccessText(security.isLoaded() ? security.tcpAccessLevel() : kMaxTcpAccessLevel);
}

// A server block that was not read keeps modeText "Не поддерживается" and all three flags false,
// so no server port row is shown.
struct ServerState {
    std::wstring modeText = L"Не поддерживается";
    bool valid = false;
    bool http = false;
    bool snmp = false;
    bool mqtt = false;
};

// The mode shows as a server name only when the model also has that server. For example, a mode
// equal to kModeSnmp on a model without kSnmpServer keeps the "Неизвестный (n)" text with its
// number and sets no flag. HTTP is accepted with either HTTP capability.
ServerState serverState(const SrvBlock& servers, std::uint32_t modelFlags)
{
    ServerState state;
    state.valid = servers.isLoaded();
    if (!state.valid)
        return state;
    const std::uint8_t mode = servers.mode();
    state.modeText = qv4::format(L"Неизвестный (%1)", qv4::decimalText(static_cast<std::uint32_t>(mode)));
    if (mode == 0) {
        state.modeText = L"Отключен";
    } else if (mode == SrvBlock::kModeHttp &&
               (modelFlags & (DeviceCapability::kHttpServer | DeviceCapability::kHttpWithoutServerBlock))) {
        state.modeText = L"HTTP";
        state.http = true;
    } else if (mode == SrvBlock::kModeSnmp && (modelFlags & DeviceCapability::kSnmpServer)) {
        state.modeText = L"SNMP";
        state.snmp = true;
    } else if (mode == SrvBlock::kModeMqtt && (modelFlags & DeviceCapability::kMqttServer)) {
        state.modeText = L"MQTT";
        state.mqtt = true;
    }
    return state;
}

} // namespace

// requestDeviceLog runs first so the log fetch and the status read are queued before the page is
// drawn. A URL with tab=alg or tab=log then clicks that tab and scrolls it into view.
void AppWindow::onDeviceViewPageLoaded()
{
    qv4::appLogger.startLine() << L"(endpoint:" << m_activeEndpointId << L") "
                               << L"AppWindow::onDeviceViewPageLoaded begin" << std::endl;
    requestDeviceLog();
    drawDeviceState();
    showDeviceInfo();
    drawAlgorithmList(false);
    drawEventLog();

    const std::wstring url = m_ie.locationUrl();
    if (url.find(L"tab=alg") != std::wstring::npos) {
        m_ie.getElementById(L"algoTab", 1).click();
        m_ie.getElementById(L"tabAlgo", 1).scrollIntoView(true);
    } else if (url.find(L"tab=log") != std::wstring::npos) {
        m_ie.getElementById(L"logTab", 1).click();
        m_ie.getElementById(L"tabLog", 1).scrollIntoView(true);
    }
    qv4::appLogger.startLine() << L"AppWindow::onDeviceViewPageLoaded end" << std::endl;
}

// The log is fetched by the endpoint's Modbus address. The status read is queued for the active
// endpoint with its period and onlyWhenActive set. The log is drawn at once from what the endpoint
// already holds.
void AppWindow::requestDeviceLog()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const std::shared_ptr<ZelConnection> connection = endpoint.connection();
    if (!connection)
        return;
    connection->postFetchLog(endpoint.modbusAddress());
    RequestPacket status = makeReadInputRegistersPacket(kStatusRegister, kStatusRegisterCount);
    status.periodMs = kStatusPeriodMs;
    status.onlyWhenActive = true;
    enqueuePacket(m_activeEndpointId, status, true);
    drawEventLog();
}

void AppWindow::showDeviceInfo()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    if (!endpoint.connection())
        return;
    // Looks up elements of the current page by id.
    const auto element = [this](const wchar_t* id) { return m_ie.getElementById(id, 1); };

    // Only what the image holds from the device is shown: a block not read
    // (yet, or any more) shows no data, never the filler it holds.
    const bool headerRead = endpoint.isBlockRead(HdrBlock::kRegister);
    element(L"inf_model").setInnerText(headerRead ? endpoint.modelName() : kNoDataText);
    element(L"inf_serial").setInnerText(headerRead ? endpoint.serialText() : kNoDataText);
    const std::wstring uploaded = endpoint.uploadedText();
    showValueOrNoData(headerRead && !uploaded.empty(), element(L"inf_uploaded"), uploaded);

    // Only a header read names the model, and so the blocks it has.
    const DeviceModel& model = activeDeviceModel();
    // A block counts as read when the header is read and either the model lacks that block or the
    // block itself was read. On a model without a security block, a header read alone lets the
    // Modbus mode show full access.
    const auto hasRead = [&](bool applies, std::uint16_t firstRegister) {
        return headerRead && (!applies || endpoint.isBlockRead(firstRegister));
    };
    const TcpBlock ethernet = endpoint.ethernet();
    // The network rows need both the block read and a loaded TcpBlock. Each row otherwise shows no
    // data.
    const bool valid = endpoint.isBlockRead(TcpBlock::kRegister) && ethernet.isLoaded();
    const bool accessKnown = hasRead(SecBlock::appliesTo(model), SecBlock::kRegister);
    showValueOrNoData(valid, element(L"inf_ipaddr"), ipv4Text(ethernet.ip()));
    showValueOrNoData(valid, element(L"inf_macaddr"), qv4::StringRef(macText(ethernet.mac())).toWString());
    showValueOrNoData(valid, element(L"inf_ipsubnet"), ipv4Text(ethernet.subnetMask()));
    showValueOrNoData(valid, element(L"inf_ipdns"), ipv4Text(ethernet.dns()));
    showValueOrNoData(valid, element(L"inf_ipgateway"), ipv4Text(ethernet.gateway()));
    showValueOrNoData(valid && accessKnown, element(L"inf_modbus_mode"), modbusAccessText(endpoint.security()));
    showValueOrNoData(valid && isPortSet(ethernet.port()), element(L"inf_modbus_port"), portText(ethernet.port()));

    const SrvBlock servers = endpoint.servers();
    ServerState state;
    // There are three cases. With the block read, its mode is shown. With the header unread, or
    // the block unread on a model that has it, no data is shown. With a header read on a model
    // without the block, the default "not supported" text stays.
    if (endpoint.isBlockRead(SrvBlock::kRegister))
        state = serverState(servers, model.m_capabilities);
    else if (!hasRead(SrvBlock::appliesTo(model), SrvBlock::kRegister))
        state.modeText = kNoDataText;
    const qv4::NtHtmlElement mode = element(L"inf_server_mode");
    mode.setInnerText(state.modeText);
    // The mode row is shown in every case, so the text chosen above is always visible.
    mode.parentElement().show();
    showValueOrNoData(state.http && isPortSet(servers.httpPort()), element(L"inf_http_port"), portText(servers.httpPort()));
    showValueOrNoData(state.snmp && isPortSet(servers.snmpPort()), element(L"inf_snmp_port"), portText(servers.snmpPort()));
    showValueOrNoData(state.snmp && isPortSet(servers.snmpTrapPort()), element(L"inf_snmp_trap_port"),
                      portText(servers.snmpTrapPort()));
    showValueOrNoData(state.mqtt && isPortSet(servers.mqttPort()), element(L"inf_mqtt_port"), portText(servers.mqttPort()));
}

// Records which image of which endpoint is now shown, then redraws the info block. The rule list
// is rebuilt only when a read header gives a rule count different from the rows drawn; otherwise
// each drawn row is refreshed in place.
void AppWindow::followDeviceView()
{
    const ZelEndpoint device(m_activeEndpointId);
    m_shownImage = {m_activeEndpointId, device.readRevision(), device.isBlockRead(HdrBlock::kRegister)};
    showDeviceInfo();
    // A header read names the model, and so how many rules the list has.
    if (m_shownImage.headerRead && activeDeviceModel().m_algorithmCount != m_algorithmRowsDrawn) {
        drawAlgorithmList(false);
        return;
    }
    for (int i = 0; i < m_algorithmRowsDrawn; ++i)
        drawAlgorithmRow(false, i);
}

// Returns early on pages without the AIs element or when the endpoint has no connection.
void AppWindow::drawDeviceState()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const qv4::NtHtmlElement inputs = m_ie.getElementById(L"AIs", 1);
    if (!inputs || !endpoint.connection())
        return;
    // On the algorithm edit page the input rows are selectable, and the coil cells are left alone.
    const bool selectable = m_pageId == PageEditAlgo;
    const DeviceModel& model = activeDeviceModel();

    const RegisterArea& area = model.m_inputsArea;
    // The inputs area's first register is skipped. Rows cover start + 1 .. start + count - 1.
    std::wstring list = rowsFor(endpoint, static_cast<std::uint16_t>(area.start + 1), area.count - 1, selectable);
    list += sensorRows(endpoint, model, selectable);
    const std::wstring html = L"<tr><td>" + list + L"</td></tr>";
    // setInnerHtmlWhenChanged rewrites the list only when its HTML differs. The register cells are
    // updated after it, so values still reach the cells when the list is unchanged.
    setInnerHtmlWhenChanged(inputs, html);
    updateRegisterCells(m_ie.backend(), m_activeEndpointId);

    if (selectable)
        return;
    const bool hasOutputs = model.m_coilsArea.count != 0;
    m_ie.showElement(L"coils_td", hasOutputs);
    m_ie.showElement(L"coils_th", hasOutputs);
    // Coils are rendered editable except in the monitor edition.
    if (hasOutputs)
        renderCoilTable(m_ie.backend(), L"coils", m_activeEndpointId, !zelMonitorEdition);
}

void AppWindow::drawEventLog()
{
    const std::wstring html = eventLogHtml(ZelEndpoint(m_activeEndpointId).logRecords(0, kShownLogRecords));
    setInnerHtmlWhenChanged(m_ie.getElementById(L"log", 1), html);
}

// Device events and the active device with its polls.
#include <string>

#include "ZelConfig/AppWindow.h"
#include "ZelConfig/Configuration.h"
#include "ZelConfig/DeviceEventText.h"
#include "ZelConfig/StringCells.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/Logger.h"

namespace {

// Poll periods in milliseconds, written into each packet's periodMs. The clock is polled least
// often, every 15000 ms.
constexpr int32_t kInputsPeriodMs = 1600;
constexpr int32_t kCoilsPeriodMs = 1330;
constexpr int32_t kClockPeriodMs = 15000;
constexpr int32_t kSimStatesPeriodMs = 2300;
constexpr int32_t kFlagsPeriodMs = 1700;
constexpr int32_t kTriggerStatesPeriodMs = 2500;
// Fixed register windows, passed to readPacket as a RegisterArea {start, count}. For example, the
// clock read covers registers 1 through 3 and the flags read covers 111 through 113.
constexpr uint16_t kClockFirstRegister = 1;
constexpr uint16_t kClockRegisterCount = 3;
constexpr uint16_t kSimStatesFirstRegister = 201;
constexpr uint16_t kSimStatesRegisterCount = 8;
constexpr uint16_t kFlagsFirstRegister = 111;
constexpr uint16_t kFlagsRegisterCount = 3;

// What a device's header read is followed by.
constexpr int kReadAfterHeader =
    ConfigBlockMask::kGeneral | ConfigBlockMask::kEthernet | ConfigBlockMask::kInputs | ConfigBlockMask::kServers;

// Highest condition and action code that isValidAlgorithm accepts, both inclusive.
constexpr uint8_t kMaxCondition = 6;
constexpr uint8_t kMaxActionCode = 7;

// A rule whose condition or action code is above these limits fails the check, and setActiveDevice
// then posts a new read of the algorithms block.
bool isValidAlgorithm(const AlgCfgBlock& rule)
{
    return rule.condition() <= kMaxCondition && rule.actionCode() <= kMaxActionCode;
}

// The function code picks the builder: 1 reads coils, 3 reads holding registers, and any other
// value (4 in this file) reads input registers. The tag is moved in, and period and onlyWhenActive
// are stored on the returned packet.
RequestPacket readPacket(uint8_t function, RegisterArea area, int32_t periodMs, std::string tag, bool onlyWhenActive)
{
    RequestPacket packet = function == 1   ? makeReadCoilsPacket(area.start, area.count)
                           : function == 3 ? makeReadHoldingRegistersPacket(area.start, area.count)
                                           : makeReadInputRegistersPacket(area.start, area.count);
    packet.periodMs = periodMs;
    packet.tag = std::move(tag);
    packet.onlyWhenActive = onlyWhenActive;
    return packet;
}

} // namespace

void AppWindow::onDeviceEvent(const qv4::StringRef& event, const std::shared_ptr<ZelConnection>& connection)
{
    const std::string text = event.toString();
    // This runs before the active endpoint is looked up, so the checks below see whatever it
    // changes.
    followMovedDevice(text, connection);
    const ZelEndpoint active(m_activeEndpointId);
    const std::shared_ptr<ZelConnection> activeConnection = active.connection();
    const uint8_t activeAddress = active.modbusAddress();
    // An address counts as the active device only when the event came on the same connection
    // object as the active endpoint's and the address matches. With no active connection nothing
    // is active.
    const auto isActive = [&](uint8_t address) {
        return activeConnection && activeConnection == connection && address == activeAddress;
    };

    // On the modal page every event, whatever its kind, also reaches the reset progress.
    if (m_pageId == PageModal)
        onResetProgress(event, connection);

    const DeviceEventText parsed = parseDeviceEventText(text);
    switch (parsed.kind) {
    case DeviceEventText::ScanDone:
        // After a scan, every endpoint of every connection gets a header read. Each header's
        // arrival then comes back as a Header event, and onHeaderReceived posts the remaining
        // blocks from there.
        for (const auto& each : ZelConnection::all()) {
            for (const int32_t endpointId : each->endpointIds())
                each->postReadConfigs(endpointId, ConfigBlockMask::kHeader);
        }
        renderDevicesTable();
        saveConfigurationLater();
        break;
    case DeviceEventText::Header:
        renderDevicesTable();
        // This runs for any device, active or not, so each device whose header arrives gets its
        // block reads and its flags and trigger-state polls.
        onHeaderReceived(connection, parsed.address);
        if (isActive(parsed.address)) {
            showCommonHeader();
            showDeviceInfo();
            refreshEditDeviceTabs();
        }
        break;
    case DeviceEventText::ConfigBlock:
        if (isActive(parsed.address)) {
            showDeviceInfo();
            refreshEditDeviceTabs();
        }
        break;
    case DeviceEventText::Factory:
        // Unlike the other cases, only the address is compared, not the connection. A device with
        // the same address on another connection also refreshes the tabs.
        if (parsed.address == activeAddress) {
            qv4::appLogger.startLine() << L"Received FactorySettings for [" << unsigned(parsed.address) << L"]" << std::endl;
            refreshEditDeviceTabs();
        }
        break;
    case DeviceEventText::LogPage:
        if (isActive(parsed.address))
            drawEventLog();
        break;
    // Telemetry events are ignored here.
    case DeviceEventText::Telemetry:
        break;
    case DeviceEventText::InputConfig:
        if (isActive(parsed.address))
            showInputSettings();
        break;
    case DeviceEventText::Algorithm:
        // The first argument tells whether the edit page is shown; parsed.index selects the row.
        if (isActive(parsed.address))
            drawAlgorithmRow(m_pageId == PageEditDevice, parsed.index);
        break;
    case DeviceEventText::String:
        if (isActive(parsed.address))
            updateStringCells(m_ie.backend(), m_activeEndpointId);
        break;
    case DeviceEventText::Clock:
        if (isActive(parsed.address))
            updateRtcText();
        break;
    case DeviceEventText::WriteOk:
        // 0 stands for success; a failed write passes its Modbus error code instead.
        onWriteResult(connection, 0);
        break;
    case DeviceEventText::WriteFail:
        qv4::appLogger.startLine() << L"Write Failure. Modbus error code:" << parsed.code << std::endl;
        onWriteResult(connection, static_cast<int>(parsed.code));
        break;
    case DeviceEventText::WriteMoved:
        // The three outcomes of looking up a device after a write that moves it all go to
        // onMovedWriteLookup.
        onMovedWriteLookup(connection, MoveLookup::Moved);
        break;
    case DeviceEventText::WriteStayed:
        onMovedWriteLookup(connection, MoveLookup::Stayed);
        break;
    case DeviceEventText::WriteSilent:
        onMovedWriteLookup(connection, MoveLookup::Silent);
        break;
    // Any text not parsed as a known kind is handed on as a write marker.
    case DeviceEventText::Other:
        onWriteMarker(connection, text);
        break;
    }
}

void AppWindow::setActiveDevice(uint32_t endpointId)
{
    // The unsigned id is cast to signed. If it becomes 0 or negative, no connection is looked up,
    // so the call is logged and refused and the previous active device stays.
    const int32_t id = static_cast<int32_t>(endpointId);
    const std::shared_ptr<ZelConnection> connection = id > 0 ? ZelConnection::findByEndpoint(id) : nullptr;
    if (!connection) {
        qv4::appLogger.startLine() << L"setActiveDevice(): invalid endpoint " << endpointId << std::endl;
        return;
    }
    // The active id is set before any polls are queued, because activeDeviceModel reads the header
    // of m_activeEndpointId.
    m_activeEndpointId = id;
    const ZelEndpoint device(id);
    connection->setActiveAddress(device.modbusAddress());

    const DeviceModel& model = activeDeviceModel();
    // Every poll queued here passes true as the last argument and also has onlyWhenActive set.
    const auto queue = [id](const RequestPacket& packet) { enqueuePacket(id, packet, true); };
    // A model with a combined inputs area reads it in one packet. Otherwise inputs and
    // temperatures go as up to two packets, each only if its area is non-empty.
    if (model.m_allInputsArea.count != 0) {
        queue(readPacket(4, model.m_allInputsArea, kInputsPeriodMs, "-INPUTS", true));
    } else {
        if (model.m_inputsArea.count != 0)
            queue(readPacket(4, model.m_inputsArea, kInputsPeriodMs, "-INPUTS", true));
        if (model.m_temperaturesArea.count != 0)
            queue(readPacket(4, model.m_temperaturesArea, kInputsPeriodMs, "-TEMPS", true));
    }
    if (model.m_coilsArea.count != 0)
        queue(readPacket(1, model.m_coilsArea, kCoilsPeriodMs, "-COILS", true));
    // The clock read is queued for every model, whatever its areas or capabilities.
    queue(readPacket(3, {kClockFirstRegister, kClockRegisterCount}, kClockPeriodMs, "-RTC", true));
    if (model.hasCapability(DeviceCapability::kGsm))
        queue(readPacket(4, {kSimStatesFirstRegister, kSimStatesRegisterCount}, kSimStatesPeriodMs, "-SIMSTATES",
                         true));

    // Only algorithm 0 is checked; if it fails, the whole algorithms block is read again.
    if (!isValidAlgorithm(device.algorithm(0)))
        connection->postReadConfigs(id, ConfigBlockMask::kAlgorithms);
}

void AppWindow::onHeaderReceived(const std::shared_ptr<ZelConnection>& connection, uint8_t address)
{
    // A null connection gets no reads and nothing is logged.
    if (!connection)
        return;
    const int32_t endpointId = connection->endpointIdByAddress(address);
    const ZelEndpoint device(endpointId);
    const HdrBlock header = device.header();
    // The model code is taken from the header as it stands, without the state check that
    // activeDeviceModel makes.
    const DeviceModel& model = findDeviceModel(header.modelCode());

    // For example, a model with both GSM and a security block gets general, Ethernet, inputs,
    // servers, SIM and security in one post.
    int mask = kReadAfterHeader;
    if (model.hasCapability(DeviceCapability::kGsm))
        mask |= ConfigBlockMask::kSim;
    if (model.hasCapability(DeviceCapability::kSecurityBlock))
        mask |= ConfigBlockMask::kSecurity;
    connection->postReadConfigs(endpointId, mask);

    // The address suffix gives each device its own tag, for example "-flags5" for address 5, so
    // devices at different addresses on one connection get different tags.
    const std::string suffix = std::to_string(address);
    // Both polls here have onlyWhenActive false. The flags poll passes false as the last argument,
    // while the trigger-states poll passes true.
    enqueuePacket(endpointId,
                  readPacket(4, {kFlagsFirstRegister, kFlagsRegisterCount}, kFlagsPeriodMs, "-flags" + suffix, false),
                  false);
    if (model.m_triggerStatesArea.count != 0)
        enqueuePacket(endpointId,
                      readPacket(4, model.m_triggerStatesArea, kTriggerStatesPeriodMs, "-states" + suffix, false),
                      true);

    qv4::appLogger.startLine() << L"Connected to endpoint: " << endpointId << L" name: " << device.deviceName()
                               << L" model: " << device.modelName() << L" Modbus ID:" << unsigned(address) << std::endl;
}

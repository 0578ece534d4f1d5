// The identifiers tab of the settings page (device name, Modbus address,
// RS-485 speed, device description) and the device clock with its set-clock
// commands.
#include "ZelConfig/AppWindow.h"

#include <windows.h>

#include <string>

#include "qv4/core/Format.h"
#include "qv4/core/StringRef.h"
#include "qv4/core/TextCursor.h"
#include "ZelConfig/DeviceAddressCheck.h"
#include "ZelConfig/DeviceClockText.h"
#include "ZelConfig/FormReaders.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/DeviceNameText.h"
#include "ZelHost/DevicePlace.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

constexpr std::uint32_t kBaudUnit = 1200;
constexpr std::uint32_t kMaxSpeed = 115200;
constexpr std::int32_t kIdentifiersStringCommit = 0x2A00;
constexpr int kDescriptionString = 11;

// A speed the device knows: a multiple of 1200 up to 115200 whose code is
// one of the device's speed codes.
bool parseSpeed(const std::wstring& text, std::uint32_t& speed)
{
    qv4::TextCursor<wchar_t> cursor(text.data(), text.data() + text.size());
    std::uint32_t value = 0;
    if (!cursor.parseUInt32(value, 10) || !cursor.isEmpty())
        return false;
    if (value % kBaudUnit != 0 || value > kMaxSpeed || !isValidBaudCode(static_cast<std::uint8_t>(value / kBaudUnit)))
        return false;
    speed = value;
    return true;
}

// Where the device answers, as the status line names it: by its Modbus
// address, its line speed or both.
std::wstring placeText(std::uint8_t address, std::uint32_t speed, bool byAddress, bool bySpeed)
{
    std::wstring text;
    if (byAddress)
        text = qv4::format(L"по адресу Modbus %1", std::to_wstring(address));
    if (byAddress && bySpeed)
        text += L" ";
    if (bySpeed)
        text += qv4::format(L"на скорости %1 бит/с", std::to_wstring(speed));
    return text;
}

// The PC's local date and hour with the given minute and second.
RtcBlock localClock(const SYSTEMTIME& now, std::uint8_t minute, std::uint8_t second)
{
    // The device counts years from 2000: the low byte of year + 48 is
    // year - 2000 for the years 2000..2255.
    const auto year = static_cast<std::uint8_t>(now.wYear + 48);
    return RtcBlock(year, static_cast<std::uint8_t>(now.wMonth), static_cast<std::uint8_t>(now.wDay),
                    static_cast<std::uint8_t>(now.wHour), minute, second);
}

} // namespace

void AppWindow::initIdentifiersTab()
{
    clearAndLockFields({L"dev_name", L"modbusid", L"rs485_baud_rate"});
    const bool strings = (activeModelFlags() & DeviceCapability::kDeviceStrings) != 0;
    m_ie.showElement(L"row_str_desc", strings);
    m_ie.showElement(L"row_str_addr", strings);
}

void AppWindow::updateIdentifiersTab()
{
    const ZelEndpoint device(m_activeEndpointId);
    if (followBlock(HdrBlock::kRegister, {L"dev_name"}) && device.header().state() != HdrBlock::kStateNone)
        setFieldValue(L"dev_name", device.deviceName());
    // The address and the speed are written with the rest of the general
    // block, so they wait for it.
    if (!followBlock(GenBlock::kRegister, {L"modbusid", L"rs485_baud_rate"}))
        return;
    const std::uint8_t address = device.modbusAddress();
    if (address >= kMinDeviceAddress && address <= kMaxDeviceAddress)
        setFieldInt(L"modbusid", address);
    const std::uint8_t baudCode = device.generalConfig().baudCode();
    if (baudCode != 0)
        setFieldInt(L"rs485_baud_rate", static_cast<int>(baudCode * kBaudUnit));
}

void AppWindow::applyIdentifiers()
{
    const ZelEndpoint device(m_activeEndpointId);
    const std::shared_ptr<ZelConnection> connection = device.connection();
    if (!connection)
        return;
    const wchar_t* const button = L"btnApplyIdentifiers";
    if (!checkBlocksRead(button, {GenBlock::kRegister}))
        return;
    // A name the device's header has not filled in yet is not the user's:
    // the header keeps its own.
    const InputField nameField(m_ie.getElementById(L"dev_name", 1));
    std::string name = device.header().name();
    const bool nameValid =
        nameField.isReadOnly() || !setErrorHighlight(nameField.element(), !deviceNameBytes(nameField.value(), HdrBlock::kNameLength, name));
    int32_t modbusId = 0;
    const qv4::NtHtmlElement modbusIdField = m_ie.getElementById(L"modbusid", 1);
    if (!readIntFieldInRange(modbusIdField, kMinDeviceAddress, kMaxDeviceAddress, &modbusId) || !nameValid)
        return refuseWrite(button);
    const qv4::NtHtmlElement speedSelect = m_ie.getElementById(L"rs485_baud_rate", 1);
    std::uint32_t speed = 0;
    const bool speedOk = parseSpeed(selectValue(L"rs485_baud_rate"), speed);
    setErrorHighlight(speedSelect, !speedOk);
    if (!speedOk)
        return refuseWrite(button);
    const std::wstring taken =
        modbusAddressTakenText(*connection, static_cast<std::uint8_t>(modbusId), m_activeEndpointId);
    if (!taken.empty()) {
        setErrorHighlight(modbusIdField, true);
        return refuseWrite(button, taken);
    }
    if (!checkStringFields(button, {kDescriptionString}))
        return;

    // A new address or speed restarts the device, which then answers at
    // its new address only: nothing of this apply may be queued behind it.
    postWrites(button, {GenBlock::kRegister}, [&](ZelConnection& c) {
        return writeEditedStrings({kDescriptionString}) &&
               c.commitStrings(m_activeEndpointId, kIdentifiersStringCommit) &&
               c.writeIdentifiers(m_activeEndpointId, name, static_cast<std::uint8_t>(modbusId), speed);
    });
    // A device on a serial line moves with its speed too.
    const GenBlock general = device.generalConfig();
    const std::uint32_t oldSpeed = general.baudCode() * kBaudUnit;
    const bool byAddress = general.modbusAddress() != modbusId;
    const bool bySpeed = connection->peer().type == "RTU" && oldSpeed != speed;
    if (byAddress || bySpeed)
        describeMove(placeText(general.modbusAddress(), oldSpeed, byAddress, bySpeed),
                     placeText(static_cast<std::uint8_t>(modbusId), speed, byAddress, bySpeed));
    refreshEditDeviceTabs();
}

void AppWindow::updateRtcText()
{
    const ZelEndpoint device(m_activeEndpointId);
    RtcBlock clock;
    bool stopped = false;
    const bool hasClock = device.clock(clock, &stopped);
    m_ie.setInnerHtml(L"rtc_time", deviceClockHtml(hasClock ? &clock : nullptr, stopped, device.hardwareConfig()));
}

void AppWindow::syncDeviceClock()
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    writeDeviceClock(localClock(now, static_cast<std::uint8_t>(now.wMinute), static_cast<std::uint8_t>(now.wSecond)));
}

void AppWindow::setDeviceClock(std::uint8_t minute, std::uint8_t second)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    writeDeviceClock(localClock(now, minute, second));
}

void AppWindow::writeDeviceClock(const RtcBlock& clock)
{
    if (!ZelEndpoint(m_activeEndpointId).connection())
        return;
    postWrites(L"btnApplyRTC", {}, [&](ZelConnection& c) { return c.writeClock(m_activeEndpointId, clock); });
}

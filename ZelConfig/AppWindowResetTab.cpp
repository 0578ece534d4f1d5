// The reset tab of the settings page (factory and current identity, the two
// reset commands) and the reset progress page, which starts the device's
// reset procedure and marks its steps as its connection reports them.
#include "ZelConfig/AppWindow.h"

#include <string>
#include <string_view>

#include "qv4/core/Format.h"
#include "qv4/core/Logger.h"
#include "qv4/core/NumberText.h"
#include "ZelConfig/NotAvailableText.h"
#include "ZelConfig/AppPaths.h"
#include "ZelConfig/DeviceAddressCheck.h"
#include "ZelConfig/Edition.h"
#include "ZelConfig/ResetMode.h"
#include "ZelConfig/ShowValueOrNoData.h"
#include "ZelConfig/ValueText.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

constexpr std::uint32_t kBaudUnit = 1200;
constexpr std::uint32_t kNavNoHistory = 2;
const wchar_t* const kResetSteps[] = {L"r1", L"r2", L"r3", L"r4"};
// "!USERTAG" commands come back as events of the same text, once every
// command before them has run.
const char* const kResetStartMarker = "!USERTAGreset-start#";

std::wstring speedText(std::uint8_t baudCode)
{
    return qv4::decimalText(static_cast<std::uint32_t>(baudCode) * kBaudUnit);
}

// Where a device answers after a reset to its factory connection settings:
// its factory address and, when it is not the line's, its factory speed.
std::wstring factoryPlaceText(const FactBlock& factory, const PeerDescriptor& line)
{
    std::wstring text =
        qv4::format(L"по адресу Modbus %1", qv4::decimalText(static_cast<std::uint32_t>(factory.modbusAddress())));
    const auto speed = static_cast<std::int32_t>(factory.baudCode() * kBaudUnit);
    if (line.type == "RTU" && speed != line.speed)
        text += qv4::format(L" на скорости %1 бит/с", speedText(factory.baudCode()));
    return text;
}

// The page itself holds the step activated last: the one marked "active".
// That step is done once another one becomes active.
void activateResetStep(qv4::NtWebBrowser& browser, const wchar_t* step)
{
    for (const wchar_t* held : kResetSteps) {
        if (browser.hasClass(held, L"active")) {
            browser.setElementClass(held, L"active", false);
            browser.setElementClass(held, L"done", true);
        }
    }
    browser.setElementClass(step, L"active", true);
}

} // namespace

void AppWindow::showFactoryIdentity()
{
    const ZelEndpoint device(m_activeEndpointId);
    const FactBlock factory = device.factoryBlock();
    if (!factory.isLoaded())
        return;
    m_ie.setInnerText(L"f_modbus_id", qv4::decimalText(static_cast<std::uint32_t>(factory.modbusAddress())));
    m_ie.setInnerText(L"f_modbus_speed", speedText(factory.baudCode()));
    if (device.ethernet().isLoaded()) {
        m_ie.setInnerText(L"f_ip", ipv4Text(factory.ip()));
        m_ie.setInnerText(L"f_mac", macText(factory.mac()));
    } else {
        m_ie.setInnerText(L"f_ip", g_notAvailableText);
        m_ie.setInnerText(L"f_mac", g_notAvailableText);
    }
}

void AppWindow::showCurrentIdentity()
{
    const ZelEndpoint device(m_activeEndpointId);
    const GenBlock general = device.generalConfig();
    // A block not read (again, after a restart) holds the type's defaults,
    // which are no device's settings.
    const bool generalRead = general.isLoaded();
    const std::wstring address = qv4::decimalText(static_cast<std::uint32_t>(general.modbusAddress()));
    m_ie.setInnerText(L"curr_modbus_id", generalRead ? address : kNoDataText);
    m_ie.setInnerText(L"curr_modbus_speed", generalRead ? speedText(general.baudCode()) : kNoDataText);
    const TcpBlock ethernet = device.ethernet();
    if (ethernet.isLoaded()) {
        m_ie.setInnerText(L"curr_ip", ipv4Text(ethernet.ip()));
        m_ie.setInnerText(L"curr_mac", macText(ethernet.mac()));
    } else {
        m_ie.setInnerText(L"curr_ip", g_notAvailableText);
        m_ie.setInnerText(L"curr_mac", g_notAvailableText);
    }
}

void AppWindow::confirmReset(bool factory)
{
    if (refuseTakenFactoryPlace(factory))
        return;
    if (!confirm(L"Внимание!\n\nНастройки устройства будут сброшены к заводским.\n\nПродолжить?"))
        return;
    m_ie.navigate(g_exeDir + L"UI\\modal.html?op=" + (factory ? L"rfact" : L"rconn"), kNavNoHistory);
}

void AppWindow::onModalPageLoaded(const qv4::StringRef& url)
{
    const ResetMode mode = resetModeFromUrl(url.toWString());
    const ZelEndpoint device(m_activeEndpointId);
    const std::shared_ptr<ZelConnection> connection = device.connection();
    m_resetRun = ResetRun();
    if (!connection) {
        qv4::appLogger.startLine() << L"onModalPageLoaded: no connection" << std::endl;
        // The progress page refuses to be left by a plain page link; this
        // way back must not be refused.
        m_pageId = PageNone;
        m_ie.navigate(g_exeDir + L"UI\\main.html", kNavNoHistory);
        return;
    }
    // The monitor changes no device settings, whatever link led here.
    const bool anyReset = mode != kResetNone && !zelMonitorEdition;
    const bool consoleReset = anyReset && (mode == kResetConnection || mode == kResetFactory);
    m_ie.showElement(L"r1", anyReset);
    m_ie.showElement(L"r2", consoleReset);
    m_ie.showElement(L"r3", anyReset);
    m_ie.showElement(L"r4", consoleReset);
    m_ie.showElement(L"btn_done", false);
    if (!anyReset) {
        qv4::appLogger.startLine() << L"onModalPageLoaded: no reset to run" << std::endl;
        showResetFailure();
        return;
    }
    // The page follows its own reset: the restarts that the connection runs
    // before it are some other device's.
    m_resetRun = {connection->id(), m_activeEndpointId, kResetStartMarker + std::to_string(++m_resetRuns), false,
                  false, 0, {}};
    // Where the device answers after the reset is in its factory block. The
    // read takes only what the image lacks when it runs, right before the
    // reset: an earlier restart may have dropped it meanwhile. The reset
    // waits for it. It is part of the user's command, so it goes in the
    // reset's own queue, ahead of the start marker.
    if (consoleReset) {
        connection->postCommand(addressedIndexText("?CONFIGS", device.modbusAddress(), ConfigBlockMask::kFactory));
        m_resetRun.mode = mode;
    }
    connection->postCommand(m_resetRun.startMarker);
    if (!consoleReset)
        connection->postResetEndpoint(device.modbusAddress(), mode);
}

bool AppWindow::refuseTakenFactoryPlace(bool full)
{
    const std::shared_ptr<ZelConnection> connection = ZelEndpoint(m_activeEndpointId).connection();
    const std::wstring taken =
        connection ? factoryPlaceTakenText(*connection, m_activeEndpointId, full) : std::wstring();
    m_ie.setInnerText(L"reset_refused", taken);
    m_ie.showElement(L"reset_refused", !taken.empty());
    return !taken.empty();
}

void AppWindow::postFactoryReset(ZelConnection& connection)
{
    const int32_t mode = m_resetRun.mode;
    m_resetRun.mode = 0;
    const std::wstring taken = factoryPlaceTakenText(connection, m_resetRun.endpointId, mode == kResetFactory);
    if (!taken.empty()) {
        qv4::appLogger.startLine() << L"(endpoint:" << m_resetRun.endpointId << L") reset not sent: " << taken
                                   << std::endl;
        m_resetRun.ended = true;
        m_ie.setInnerText(L"reset_taken_text", taken);
        m_ie.showElement(L"reset_taken", true);
        m_ie.showElement(L"r1", false);
        m_ie.showElement(L"r2", false);
        m_ie.showElement(L"r3", false);
        m_ie.showElement(L"r4", false);
        showResetFailure();
        return;
    }
    const ZelEndpoint device(m_resetRun.endpointId);
    const FactBlock factory = device.factoryBlock();
    if (factory.isLoaded())
        m_resetRun.factoryPlace = factoryPlaceText(factory, connection.peer());
    connection.postResetEndpoint(device.modbusAddress(), mode);
}

// The step that was active stays so; the way back is no "done".
void AppWindow::showResetFailure()
{
    m_ie.showElement(L"reset_fail", true);
    m_ie.setInnerText(L"ref_devedit", L"Назад");
    m_ie.showElement(L"btn_done", true);
}

void AppWindow::showLostDevice(std::uint8_t address, const std::shared_ptr<ZelConnection>& connection)
{
    const ZelEndpoint device(m_resetRun.endpointId);
    const bool resetShown = m_pageId == PageModal && connection && connection->id() == m_resetRun.connectionId &&
                            device.connection() == connection;
    if (!resetShown || device.modbusAddress() != address)
        return;
    m_ie.showElement(L"reset_lost", true);
    m_ie.getElementById(L"ref_scan", 1).setAttribute(L"href", L"@scan" + qv4::decimalText(connection->id()));
}

void AppWindow::onResetProgress(const qv4::StringRef& event, const std::shared_ptr<ZelConnection>& connection)
{
    if (m_resetRun.ended || !connection || connection->id() != m_resetRun.connectionId)
        return;
    if (!m_resetRun.started) {
        m_resetRun.started = event.toString() == m_resetRun.startMarker;
        if (m_resetRun.started && m_resetRun.mode != 0)
            postFactoryReset(*connection);
        return;
    }
    const std::wstring text = event.toWString();
    if (text == L"RESET.Done" || text == L"RESET.Fail")
        m_resetRun.ended = true;
    if (text == L"RESET.Begin") {
        activateResetStep(m_ie, L"r1");
    } else if (text == L"RESET.Wait1") {
        activateResetStep(m_ie, L"r2");
    } else if (text == L"RESET.Factory") {
        activateResetStep(m_ie, L"r3");
    } else if (text == L"RESET.Run" || text == L"RESET.Blind") {
        activateResetStep(m_ie, L"r4");
    } else if (text == L"RESET.Done") {
        m_ie.setElementClass(L"r4", L"active", false);
        m_ie.setElementClass(L"r4", L"done", true);
        m_ie.showElement(L"btn_done", true);
    } else if (text == L"RESET.Fail") {
        showResetFailure();
    } else if (text == L"RESET.NoAnswer") {
        const std::wstring place =
            m_resetRun.factoryPlace.empty()
                ? qv4::format(L"по адресу Modbus %1",
                              qv4::decimalText(uint32_t{ZelEndpoint(m_resetRun.endpointId).modbusAddress()}))
                : m_resetRun.factoryPlace;
        m_ie.setInnerText(L"reset_silent_text", qv4::format(L"Устройство не отвечает после перезапуска %1.", place));
        m_ie.showElement(L"reset_silent", true);
    }
}

void AppWindow::endStrandedReset()
{
    if (m_pageId != PageModal || m_resetRun.ended)
        return;
    const std::shared_ptr<ZelConnection> connection = ZelConnection::findById(m_resetRun.connectionId);
    if (connection && connection->runState() < ZelConnection::kStopping)
        return;
    m_resetRun.ended = true;
    qv4::appLogger.startLine() << L"(endpoint:" << m_resetRun.endpointId
                               << L") the connection closed before the reset ended" << std::endl;
    m_ie.showElement(L"btn_done", false);
    m_ie.showElement(L"reset_closed", true);
}

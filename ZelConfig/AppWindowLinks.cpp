// Page links: command words carried out and cancelled, page URLs let through
// or refused.
#include <string>

#include "ZelConfig/AppWindow.h"
#include "ZelConfig/CoilTable.h"
#include "ZelConfig/Edition.h"
#include "ZelConfig/LinkCommand.h"
#include "ZelConfig/AppPaths.h"
#include "ZelHost/CoilSwitch.h"
#include "ZelHost/ZelConnection.h"
#include "qv4/core/Logger.h"
#include "qv4/core/TextCursor.h"

namespace {

using Cursor = qv4::TextCursor<wchar_t>;

// The text after the first occurrence of marker in url; null when absent.
Cursor textAfter(const std::wstring& url, const wchar_t* marker)
{
    return Cursor(url.data(), url.data() + url.size()).afterFirst(marker);
}

// True only when the marker was found and something follows it: "log.html?" alone gives an empty
// rest and is not taken as a query.
bool hasRest(const Cursor& rest)
{
    return !rest.isNull() && !rest.isEmpty();
}

// The 32-bit number after the first "dev=" of a query; 0 when there is none.
uint32_t deviceOfQuery(const Cursor& query)
{
    // Text after the number is not checked, so "dev=7;tab=alg" gives 7.
    Cursor number = query.afterFirst(L"dev=");
    uint32_t device = 0;
    if (number.isNull() || !number.parseUInt32(device))
        return 0;
    return device;
}

bool isAsciiLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// ASCII letters compared without case, every other character exactly.
bool startsWithFolder(const std::wstring& url, const std::wstring& folder)
{
    // A URL shorter than the folder cannot lie inside it.
    if (url.size() < folder.size())
        return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        const wchar_t a = url[i];
        const wchar_t b = folder[i];
        if (a == b)
            continue;
        // OR-ing 0x20 maps 'A' (0x41) to 'a' (0x61). Both characters must be letters, so '@'
        // (0x40) and '`' (0x60), which also differ only in that bit, are not taken as equal.
        if (!isAsciiLetter(a) || !isAsciiLetter(b) || (a | 0x20) != (b | 0x20))
            return false;
    }
    return true;
}

} // namespace

bool AppWindow::onNavigate(qv4::BeforeNavigateArgs& args)
{
    const std::wstring& url = args.url;
    qv4::appLogger.startLine() << L"Navigate to " << url << std::endl;

    // The last '@' starts the command word, and it must be followed by at least one character. For
    // example, "@delConn5" gives "delConn5".
    const size_t at = url.rfind(L'@');
    if (at != std::wstring::npos && at + 1 < url.size()) {
        const LinkCommand command = parseLinkCommand(std::wstring_view(url).substr(at + 1), zelMonitorEdition);
        // These commands run on any page and always cancel the navigation; returning false stops
        // the browser from loading the URL.
        if (command.comesBeforeConnectPage()) {
            runLinkCommand(command);
            return false;
        }
        // On the connect page, the page's own handler gets the link before the general commands.
        // If it takes the link, navigation is cancelled.
        if (m_pageId == PageConnect && onConnectPageNavigate(url))
            return false;
        // A word that parses to no command falls through to the URL checks below, like any other
        // link.
        if (command.kind != LinkCommand::None) {
            runLinkCommand(command);
            return false;
        }
    }
    return allowPageUrl(url);
}

void AppWindow::runLinkCommand(const LinkCommand& command)
{
    // Null when the command carries no number, so Scan and Cancel then do nothing.
    const auto connectionOfCommand = [&command] {
        return command.hasNumber ? ZelConnection::findById(static_cast<int32_t>(command.number)) : nullptr;
    };
    switch (command.kind) {
    case LinkCommand::UpdateDevs:
        for (const auto& connection : ZelConnection::all())
            connection->postLoad();
        renderConnectionsTable();
        renderDevicesTable();
        break;
    case LinkCommand::DelConn:
        // Only DelConn asks first. EraseConn removes the connection without asking.
        if (!confirm(L"Удалить соединение?"))
            break;
        [[fallthrough]];
    case LinkCommand::EraseConn:
        if (command.hasNumber) {
            ZelConnection::remove(static_cast<int32_t>(command.number));
            // The removal is followed by a posted reload message rather than an immediate redraw.
            postMessage(WM_RELOAD_CONNECTIONS);
        }
        break;
    case LinkCommand::Scan:
        if (const auto connection = connectionOfCommand())
            connection->postScan();
        break;
    case LinkCommand::Cancel:
        if (const auto connection = connectionOfCommand())
            connection->cancelOperation();
        break;
    case LinkCommand::CoilOn:
    case LinkCommand::CoilOff: {
        // The monitor edition logs the refusal and switches nothing.
        if (zelMonitorEdition) {
            qv4::appLogger.startLine() << L"Output switching is not available in the monitor" << std::endl;
            break;
        }
        const int32_t endpointId = static_cast<int32_t>(command.number);
        // The endpoint must belong to a live connection; otherwise the command is dropped.
        if (!ZelConnection::findByEndpoint(endpointId))
            break;
        const uint8_t value = command.kind == LinkCommand::CoilOn ? 1 : 0;
        qv4::appLogger.startLine() << L"Set coil " << command.coil << L" to " << unsigned(value) << std::endl;
        // The table is redrawn only when the write succeeds, and it is drawn for the active
        // endpoint.
        if (setCoil(endpointId, command.coil, value))
            renderCoilTable(m_ie.backend(), L"coils", m_activeEndpointId, true);
        break;
    }
    case LinkCommand::ApplyAlgo:
        applyAlgo();
        break;
    case LinkCommand::RtcSync:
        // A malformed command writes nothing and leaves the clock text as it was.
        if (command.malformed) {
            qv4::appLogger.startLine() << L"Malformed command: the clock minute is out of range" << std::endl;
            break;
        }
        // One number serves as both minute and second, with the PC's date and hour; 15 gives
        // hh:15:15. Without a number, the PC's full local time is written.
        if (command.hasNumber)
            setDeviceClock(static_cast<uint8_t>(command.number), static_cast<uint8_t>(command.number));
        else
            syncDeviceClock();
        // The clock text is refreshed right after the write is posted, whichever branch ran.
        updateRtcText();
        break;
    case LinkCommand::ApplyPins:
        // Each Apply command goes through the same save path as pressing the named button on the
        // page.
        pressSave(L"btnApplyPins");
        break;
    case LinkCommand::ApplyOutputs:
        pressSave(L"btnApplyOutputs");
        break;
    case LinkCommand::ApplyEthernet:
        pressSave(L"btnApplyEthernet");
        break;
    case LinkCommand::ApplySecurity:
        pressSave(L"btnApplySecurity");
        break;
    case LinkCommand::ApplyIdentifiers:
        pressSave(L"btnApplyIdentifiers");
        break;
    case LinkCommand::ApplySim:
        pressSave(L"btnApplySim");
        break;
    case LinkCommand::ApplyResetConnection:
        confirmReset(false);
        break;
    case LinkCommand::ApplyResetFactory:
        confirmReset(true);
        break;
    // These commands are recognised but have no action here.
    case LinkCommand::ReadSelfNum:
    case LinkCommand::ReadBalance:
    case LinkCommand::None:
        break;
    }
}

bool AppWindow::allowPageUrl(const std::wstring& url)
{
    // The monitor edition opens none of the edit, algorithm or modal pages.
    if (!zelMonitorEdition) {
        const Cursor editDevice = textAfter(url, L"edit_device.html?");
        if (hasRest(editDevice)) {
            // With no dev= in the query, device 0 is made active.
            setActiveDevice(deviceOfQuery(editDevice));
            return true;
        }
        const Cursor editAlgo = textAfter(url, L"edit_algo.html?");
        if (hasRest(editAlgo)) {
            // Reset first, so a missing or unreadable alg= leaves no rule from an earlier visit
            // selected.
            m_editedAlgorithmIndex = -1;
            Cursor rule = editAlgo.afterFirst(L"alg=");
            int32_t index = 0;
            if (!rule.isNull() && rule.parseInt32(index))
                m_editedAlgorithmIndex = index;
            Cursor device = editAlgo.afterFirst(L"dev=");
            uint32_t endpointId = 0;
            // The endpoint changes only when dev= parses, and it is set directly rather than
            // through setActiveDevice.
            if (!device.isNull() && device.parseUInt32(endpointId))
                m_activeEndpointId = static_cast<int32_t>(endpointId);
            return true;
        }
        if (hasRest(textAfter(url, L"modal.html?")))
            return true;
    }
    const Cursor connect = textAfter(url, L"connect.html?");
    // A rest that starts with one of the three words passes, with anything after it:
    // "connect.html?editConn4" is let through.
    if (!connect.isNull() &&
        (connect.startsWith(L"editConn") || connect.startsWith(L"addEth") || connect.startsWith(L"addRtu")))
        return true;
    const Cursor log = textAfter(url, L"log.html?");
    if (hasRest(log)) {
        setActiveDevice(deviceOfQuery(log));
        return true;
    }
    // The progress page is left only by its own way back, or once its
    // reset is over.
    if (startsWithFolder(url, g_exeDir))
        return m_pageId != PageModal || !isResetRunning();
    // Everything else is refused and logged.
    qv4::appLogger.startLine() << L"Wrong URL: " << url << std::endl;
    return false;
}

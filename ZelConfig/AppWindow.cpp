#include "ZelConfig/AppWindow.h"

#include <cstring>

#include "ZelConfig/AppPaths.h"
#include "ZelConfig/AppShutdown.h"
#include "ZelConfig/CoilCells.h"
#include "ZelConfig/Configuration.h"
#include "ZelConfig/Edition.h"
#include "ZelConfig/PageStyleSheet.h"
#include "ZelConfig/RegisterCells.h"
#include "ZelConfig/StringCells.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/Assertions.h"
#include "qv4/core/Format.h"
#include "qv4/core/Logger.h"
#include "qv4/nt/Bstr.h"
#include "qv4/nt/BrowserFeatures.h"
#include "qv4/nt/NtWindowProc.h"
#include "qv4/nt/wrap/NtWinClassInfo.h"

namespace {

constexpr UINT_PTR kTickTimerId = 1;
constexpr UINT kTickPeriodMs = 30;
constexpr uint64_t kLiveRefreshMs = 250;
constexpr uint64_t kPageRefreshMs = 2000;
// At most this many events per connection and tick, taken in turns.
constexpr int kEventPasses = 10;
// The longest work a close waits for is the search for a device whose
// answer was lost: its restart (8 s), reads where it was and asking where
// it goes (2 s). A connection that has not ended its work by then is left
// as it is.
constexpr std::uint32_t kCloseHoldLimitMs = 20000;
constexpr WORD kIconResource = 101;
constexpr int kInitialWidth = 960;
constexpr int kInitialHeight = 640;
constexpr LONG kMinTrackWidth = 540;
constexpr LONG kMinTrackHeight = 320;
// FEATURE_BROWSER_EMULATION: Internet Explorer 11 in edge mode.
constexpr uint32_t kBrowserEmulation = 11001;
constexpr uint32_t kNavNoHistory = 2;
constexpr uint8_t kGoneDeviceAddress = 255;

qv4::NtWinClassInfo& mainWindowClass()
{
    static qv4::NtWinClassInfo windowClass(L"Tolvek.ZEL.Main");
    return windowClass;
}

void registerMainWindowClass()
{
    qv4::NtWinClassInfo& windowClass = mainWindowClass();
    if (windowClass.registered())
        return;
    windowClass.setIcon(kIconResource);
    windowClass.registerClass();
    const auto registered = [&windowClass] { return windowClass.registered(); };
    QV4_ASSERT(registered());
}

const wchar_t* windowCaption()
{
    return zelMonitorEdition ? L"Монитор ЗЕЛ" : L"Настройка ЗЕЛ";
}

const wchar_t* softwareType()
{
    return zelMonitorEdition ? L"Монитор" : L"Конфигуратор";
}

// The page a location URL shows: the first page name found anywhere in it.
AppWindow::PageId pageIdOfUrl(const std::wstring& url)
{
    static const struct {
        const wchar_t* name;
        AppWindow::PageId page;
    } pages[] = {
        {L"main.html", AppWindow::PageMain},       {L"edit_device.html", AppWindow::PageEditDevice},
        {L"log.html", AppWindow::PageLog},         {L"edit_algo.html", AppWindow::PageEditAlgo},
        {L"connect.html", AppWindow::PageConnect}, {L"modal.html", AppWindow::PageModal},
    };
    if (url.empty())
        return AppWindow::PageNone;
    for (const auto& page : pages) {
        if (url.find(page.name) != std::wstring::npos)
            return page.page;
    }
    return AppWindow::PageNone;
}

std::wstring decimal(int64_t value)
{
    return std::to_wstring(value);
}

} // namespace

AppWindow::AppWindow() : m_pageStyle(g_uiStyle)
{
    m_stateTimer.restart();
    m_liveTimer.restart();
    makeWindow();
}

AppWindow::~AppWindow()
{
    // The browser may outlive this object in its window's component list:
    // it must not call back into a dead window.
    if (auto* navigate = m_ie.onBeforeNavigate())
        navigate->clear();
    if (auto* loaded = m_ie.onDownloadComplete())
        loaded->clear();
    if (IsWindow(m_hwnd))
        qv4::NtWindowProc::setOwnerComponent(m_hwnd, static_cast<qv4::INtWindowComponent*>(nullptr));
}

void AppWindow::makeWindow()
{
    registerMainWindowClass();
    m_hwnd = mainWindowClass().createWindow(this, 0, WS_OVERLAPPEDWINDOW, windowCaption(), nullptr);
    SetWindowPos(m_hwnd, nullptr, 0, 0, kInitialWidth, kInitialHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    centerWindow();

    qv4::setBrowserEmulation(kBrowserEmulation);
    m_ie = qv4::NtWebBrowser::create(m_hwnd);
    for (;;) {
        const qv4::CheckOutcome outcome =
            qv4::checkCondition(m_ie.creationStatus() == S_OK, __FILE__, __LINE__, __PRETTY_FUNCTION__,
                                "Assert failed: %s", "m_ie.creationStatus() == S_OK");
        if (outcome != qv4::CheckOutcome::BreakAsked)
            break;
        qv4::settleCheck(outcome);
    }
    if (m_ie.creationStatus() != S_OK)
        m_ie.reset();

    if (auto* navigate = m_ie.onBeforeNavigate()) {
        navigate->set([this](qv4::BeforeNavigateArgs& args) {
            if (!onNavigate(args))
                args.cancel = true;
        });
    }
    if (auto* loaded = m_ie.onDownloadComplete())
        loaded->set([this](qv4::NtWebBrowser&) { onPageLoaded(); });

    SetTimer(m_hwnd, kTickTimerId, kTickPeriodMs, nullptr);
}

bool AppWindow::centerWindow()
{
    const HWND reference = isChild() ? GetParent(m_hwnd) : GetWindow(m_hwnd, GW_OWNER);
    return centerWindow(reference);
}

bool AppWindow::centerWindow(HWND reference)
{
    RECT area{};
    RECT bounds{};
    if (isChild()) {
        if (!reference)
            reference = GetParent(m_hwnd);
        GetClientRect(reference, &area);
        bounds = area;
    } else {
        const LONG shown = reference ? GetWindowLongW(reference, GWL_STYLE) & (WS_VISIBLE | WS_MINIMIZE) : 0;
        if (shown != WS_VISIBLE)
            reference = GetDesktopWindow();
        if (!reference)
            return false;
        GetWindowRect(reference, &area);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(reference, MONITOR_DEFAULTTONEAREST), &monitor);
        bounds = monitor.rcWork;
    }

    const SIZE size = outerSize();
    LONG x = (area.left + area.right - size.cx) / 2;
    LONG y = (area.top + area.bottom - size.cy) / 2;
    if (x + size.cx > bounds.right)
        x = bounds.right - size.cx;
    if (x < bounds.left)
        x = bounds.left;
    if (y + size.cy > bounds.bottom)
        y = bounds.bottom - size.cy;
    if (y < bounds.top)
        y = bounds.top;
    return SetWindowPos(m_hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void AppWindow::handleMessage(qv4::NtWindowMessage& message)
{
    switch (message.message) {
    case WM_SIZE:
        m_ie.resize(LOWORD(message.lParam), HIWORD(message.lParam));
        message.result = 0;
        message.handled = true;
        break;
    case WM_GETMINMAXINFO:
        if (message.lParam) {
            auto* info = reinterpret_cast<MINMAXINFO*>(message.lParam);
            info->ptMinTrackSize = {kMinTrackWidth, kMinTrackHeight};
        }
        message.result = 0;
        message.handled = true;
        break;
    case WM_TIMER:
        onTimerTick();
        break;
    case WM_REDRAW_LISTS:
        renderConnectionsTable();
        renderDevicesTable();
        redrawPageAlgorithmList();
        break;
    case WM_CLOSE:
        beginClose();
        message.result = 0;
        message.handled = true;
        break;
    case WM_CONFIGURATION_LOADED:
        onConfigurationLoaded(static_cast<int>(message.wParam), static_cast<std::size_t>(message.lParam));
        break;
    case WM_CONFIGURATION_SAVED_AT_CLOSE:
        onSavedAtClose(static_cast<std::uint32_t>(message.wParam), message.lParam != 0);
        break;
    case WM_RELOAD_CONNECTIONS:
        for (const auto& connection : ZelConnection::all())
            connection->postLoad();
        renderConnectionsTable();
        renderDevicesTable();
        saveConfigurationLater();
        redrawPageAlgorithmList();
        break;
    default:
        break;
    }
}

void AppWindow::onTimerTick()
{
    if (!m_started) {
        navigateToStartPage();
        m_started = true;
    }
    if (m_liveTimer.hasElapsedMs(kLiveRefreshMs)) {
        m_liveTimer.restart();
        refreshLiveValues();
    }
    if (m_stateTimer.hasElapsedMs(kPageRefreshMs)) {
        m_stateTimer.restart();
        refreshPage();
    }
    pollDeviceEvents();
    closeOnceDeviceWorkEnded();
}

void AppWindow::navigateToStartPage()
{
    if (m_started)
        return;
    m_ie.navigate(g_exeDir + L"UI\\main.html", kNavNoHistory);
}

// The 2000 ms refresh of the page shown.
void AppWindow::refreshPage()
{
    const auto connections = ZelConnection::all();
    switch (m_pageId) {
    case PageMain:
        if (static_cast<int32_t>(connections.size()) > m_connectionsDrawn)
            renderConnectionsTable();
        renderDevicesTable();
        break;
    case PageLog:
        updateRtcText();
        updateAlgorithmStates();
        break;
    case PageEditDevice:
        updateRtcText();
        // A save the device took changes its values without a read: the
        // fields note them, so that an edit made after it is judged against
        // them when a restart reads the blocks again.
        refreshEditDeviceTabs();
        // Read only to keep the fields' error marks current.
        readNetworkSettings(nullptr);
        readServerSettings(nullptr);
        updateAlgorithmStates();
        readSimSettings(nullptr);
        break;
    case PageEditAlgo: {
        // The apply button follows the validity of the rule being edited,
        // and waits for the result of its write.
        AlgCfgBlock scratch = m_editedAlgorithm;
        const bool valid = isEditedRuleIndexValid() && m_editedAlgorithmReadAt != 0 && readAlgorithmForm(scratch);
        m_ie.getElementById(L"btnApplyAlgo", 1).setDisabled(!valid || isWritePending(L"btnApplyAlgo"));
        break;
    }
    case PageConnect:
        renderKnownDevices();
        break;
    case PageNone:
    case PageModal:
        break;
    }
}

void AppWindow::pollDeviceEvents()
{
    for (int pass = 0; pass < kEventPasses; ++pass)
        handleDeviceEvents(ZelConnection::all());
    endStrandedWrites();
    endStrandedReset();
}

bool AppWindow::handleDeviceEvents(const std::vector<std::shared_ptr<ZelConnection>>& connections)
{
    bool any = false;
    for (const auto& connection : connections) {
        const std::string event = connection->popEvent();
        if (event.empty())
            continue;
        any = true;
        onDeviceEvent(qv4::StringRef::fromChars(event.c_str(), std::strlen(event.c_str())), connection);
    }
    return any;
}

void AppWindow::beginClose()
{
    if (m_connectionsHold.isBegun())
        return;
    m_connectionsHold.begin(kCloseHoldLimitMs);
    closeOnceDeviceWorkEnded();
}

void AppWindow::closeOnceDeviceWorkEnded()
{
    if (m_connectionsHold.isBegun() && m_connectionsHold.isOver())
        closeAfterSave();
}

void AppWindow::finishDeviceWork()
{
    // Held, they report nothing more: everything is followed. (A connection
    // opened for a device that took a new network address is listed too.)
    while (handleDeviceEvents(m_connectionsHold.connections())) {
    }
    endStrandedWrites();
    endStrandedReset();
}

void AppWindow::refreshLiveValues()
{
    if (m_pageId == PageMain) {
        refreshMainPageStates();
        return;
    }
    updateRegisterCells(m_ie.backend(), m_activeEndpointId);
    updateCoilCells(m_ie.backend(), m_activeEndpointId);
    updateStringCells(m_ie.backend(), m_activeEndpointId);
    forEachElementWithIdPrefix(m_ie, L"");
    refreshConnectionStates(m_ie, L"conn_state_", *this);
    renderUptime();
    if (m_pageId == PageLog)
        drawDeviceState();
    else if (m_pageId == PageEditAlgo)
        refreshAlgorithmInputs();
    else if (m_pageId == PageEditDevice)
        updateSimStatus();
    if (m_pageId == PageLog || m_pageId == PageEditDevice || m_pageId == PageEditAlgo)
        readAgainWhatSavesLeftUnread();
    followDeviceImage();
    if (m_pageId == PageEditDevice || m_pageId == PageEditAlgo)
        followWriteStatuses();
    runHeldSaves();
}

void AppWindow::onPageLoaded()
{
    setPageStyleSheet(m_ie.backend(), m_pageStyle);
    const std::wstring url = m_ie.locationUrl();
    m_pageId = pageIdOfUrl(url);
    m_rereadsAsked = {};
    findMainPageParts();
    switch (m_pageId) {
    case PageMain:
        m_ie.setInnerText(L"software_type", softwareType());
        m_ie.setInnerHtml(L"version", qv4::format(L"v.%1.%2.%3&nbsp;", decimal(kVersionMajor),
                                                  decimal(kVersionMinor), decimal(kVersionBuild)));
        renderConnectionsTable();
        renderDevicesTable();
        break;
    case PageEditDevice:
        onEditDeviceLoaded();
        break;
    case PageLog:
        onDeviceViewPageLoaded();
        break;
    case PageEditAlgo:
        onAlgoPageLoaded();
        break;
    case PageConnect:
        onConnectPageLoaded(url);
        break;
    case PageModal:
        onModalPageLoaded(url);
        break;
    case PageNone:
        break;
    }
    showCommonHeader();
    showWriteStatuses();
}

// The active device and the edited rule, on every page that has the elements.
void AppWindow::showCommonHeader()
{
    const ZelEndpoint device(m_activeEndpointId);
    std::wstring name = device.deviceName();
    if (name.empty())
        name = device.modelName();
    const uint8_t address = device.connection() ? device.modbusAddress() : kGoneDeviceAddress;
    m_ie.setInnerText(L"module_name", qv4::format(L"%1 (#%2)", name, decimal(address)));
    m_ie.getElementById(L"ref_devedit", 1)
        .setAttribute(L"href", qv4::format(L"edit_device.html?dev=%1", decimal(m_activeEndpointId)));
    m_ie.setInnerText(L"alg_name",
                      m_editedAlgorithmIndex >= 0 ? L"#" + decimal(m_editedAlgorithmIndex + 1) : std::wstring());
    renderUptime();
}

void AppWindow::onEditDeviceLoaded()
{
    qv4::appLogger.startLine() << L"(endpoint:" << m_activeEndpointId << L") AppWindow::onEditDeviceLoaded begin"
                            << std::endl;
    if (const std::shared_ptr<ZelConnection> connection = ZelEndpoint(m_activeEndpointId).connection())
        connection->postReadConfigs(m_activeEndpointId, ConfigBlockMask::kFactory);
    m_settingsModel = &activeDeviceModel();
    m_shownImage = {};
    layoutEditDeviceTabs();
    refreshEditDeviceTabs();
    qv4::appLogger.startLine() << L"AppWindow::onEditDeviceLoaded end" << std::endl;
}

// The parts of the page that the model decides: which tabs it has, the
// identifiers' string rows, the input and output rows, the server choice;
// every field is emptied and locked until the device's data fills it.
void AppWindow::layoutEditDeviceTabs()
{
    const std::shared_ptr<ZelConnection> connection = ZelEndpoint(m_activeEndpointId).connection();
    const uint32_t flags = static_cast<uint32_t>(activeModelFlags());
    m_ie.showElement(L"ethernetTab", (flags & DeviceCapability::kEthernet) != 0);
    m_ie.showElement(L"secTab", (flags & DeviceCapability::kSecurityBlock) != 0);
    m_ie.showElement(L"simTab", (flags & DeviceCapability::kGsm) != 0);
    bool resetShown = false;
    if (connection) {
        const PeerDescriptor peer = connection->peer();
        resetShown = (peer.type == "RTU" && (flags & DeviceCapability::kFactoryReset) != 0) || peer.type == "WIN";
    }
    m_ie.showElement(L"resetTab", resetShown);

    initIdentifiersTab();
    initInputsTab();
    initEthernetTab();
    initSecurityTab();
    initSimTab();
    showFactoryIdentity();
    drawAlgorithmList(true);
}

void AppWindow::refreshEditDeviceTabs()
{
    const ZelEndpoint device(m_activeEndpointId);
    const std::shared_ptr<ZelConnection> connection = device.connection();
    // The tabs run page scripts of their own (changeServer), which no other
    // page has: the control would report a script error there.
    if (m_pageId != PageEditDevice || !connection)
        return;
    const ShownImage shown = m_shownImage;
    m_shownImage = {m_activeEndpointId, device.readRevision(), device.isBlockRead(HdrBlock::kRegister)};
    // A header read from the device names the model the page is laid out
    // for; one not read names none, and the page keeps what it has.
    const DeviceModel& model = activeDeviceModel();
    if (m_settingsModel == nullptr || (m_shownImage.headerRead && &model != m_settingsModel)) {
        m_settingsModel = &model;
        layoutEditDeviceTabs();
    }
    // A device back after a restart: what the page shows beside the blocks
    // that every header read brings is read again too.
    if (m_shownImage.headerRead && shown.endpointId == m_activeEndpointId && !shown.headerRead)
        connection->postReadConfigs(m_activeEndpointId, ConfigBlockMask::kFactory | ConfigBlockMask::kAlgorithms);
    updateIdentifiersTab();
    showInputSettings();
    for (int i = 0; i < m_settingsModel->m_algorithmCount; ++i)
        drawAlgorithmRow(true, i);
    updateEthernetTab();
    updateSecurityTab();
    updateSimTab();
    // The factory block is read again when the page loads, so it often
    // arrives after the page was first filled.
    showFactoryIdentity();
    showCurrentIdentity();
}

void AppWindow::followDeviceImage()
{
    const ZelEndpoint device(m_activeEndpointId);
    if (m_shownImage.endpointId == m_activeEndpointId && m_shownImage.revision == device.readRevision())
        return;
    if (m_pageId == PageEditDevice)
        refreshEditDeviceTabs();
    else if (m_pageId == PageEditAlgo)
        followEditedRule();
    else if (m_pageId == PageLog)
        followDeviceView();
}

void AppWindow::readAgainWhatSavesLeftUnread()
{
    const ZelEndpoint device(m_activeEndpointId);
    const int owed = device.configsToReread();
    const int asked = m_rereadsAsked.endpointId == m_activeEndpointId ? m_rereadsAsked.mask : 0;
    m_rereadsAsked = {m_activeEndpointId, owed};
    const int ask = owed & ~asked;
    if (ask == 0)
        return;
    if (const std::shared_ptr<ZelConnection> connection = device.connection())
        connection->postReadConfigs(m_activeEndpointId, ask);
}

bool AppWindow::confirm(const qv4::StringRef& text)
{
    const qv4::NtHtmlWindow window = m_ie.htmlWindow();
    if (!window)
        return false;
    const qv4::Bstr message = text.toBstr();
    VARIANT_BOOL answer = VARIANT_FALSE;
    const HRESULT result = window->confirm(message.get(), &answer);
    return SUCCEEDED(result) && answer == VARIANT_TRUE;
}

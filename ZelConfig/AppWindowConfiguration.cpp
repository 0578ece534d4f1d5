#include "ZelConfig/AppWindow.h"
#include "ZelConfig/Configuration.h"
#include "ZelConfig/ConfigurationNotices.h"
#include "ZelConfig/PageStyleSheet.h"
#include "qv4/core/Logger.h"

namespace {

std::wstring windowTitle(HWND window)
{
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

constexpr wchar_t kLoadingSuffix[] = L" — загрузка настроек…";

// The title without the note of a load under way.
std::wstring plainTitle(HWND window)
{
    std::wstring title = windowTitle(window);
    if (title.ends_with(kLoadingSuffix))
        title.resize(title.size() - std::size(kLoadingSuffix) + 1);
    return title;
}

} // namespace

void AppWindow::loadConfigurationOrDefaults(const qv4::StringRef& path)
{
    m_configPath = path.toWString();
    SetWindowTextW(m_hwnd, (windowTitle(m_hwnd) + kLoadingSuffix).c_str());
    configurationWorker().load();
}

ConfigurationWorker& AppWindow::configurationWorker()
{
    if (!m_configuration) {
        m_configuration = std::make_unique<ConfigurationWorker>(
            m_hwnd, m_configPath,
            ConfigurationWorker::Messages{WM_CONFIGURATION_LOADED, WM_CONFIGURATION_SAVED_AT_CLOSE});
    }
    return *m_configuration;
}

void AppWindow::saveConfigurationLater()
{
    configurationWorker().save();
}

void AppWindow::onConfigurationLoaded(int start, std::size_t fileConnections)
{
    const std::wstring title = plainTitle(m_hwnd);
    SetWindowTextW(m_hwnd, title.c_str());
    // The loading thread wrote the style before it posted the message.
    m_pageStyle = g_uiStyle;
    if (m_pageId != PageNone)
        setPageStyleSheet(m_ie.backend(), m_pageStyle);
    renderConnectionsTable();
    renderDevicesTable();
    if (static_cast<ConfigurationStart>(start) == ConfigurationStart::Unreadable)
        tellConfigurationUnreadable(m_hwnd, title, m_configPath);
    if (fileConnections > 0)
        tellConnectionsBeyondLimit(m_hwnd, title, m_configPath, fileConnections, kMaxOpenedConnections);
}

// The device work under way ends first and what it reported is followed: a
// device that took a new address is saved where it will answer. The window
// goes once the save landed.
void AppWindow::closeAfterSave()
{
    if (m_closing)
        return;
    m_closing = true;
    finishDeviceWork();
    configurationWorker().saveForClose();
}

void AppWindow::onSavedAtClose(std::uint32_t systemError, bool failed)
{
    if (failed && askAfterFailedCloseSave(m_hwnd, plainTitle(m_hwnd), m_configPath, systemError)) {
        configurationWorker().saveForClose();
        return;
    }
    if (failed)
        qv4::appLogger.startLine() << L"The program ends without its configuration saved" << std::endl;
    DestroyWindow(m_hwnd);
}

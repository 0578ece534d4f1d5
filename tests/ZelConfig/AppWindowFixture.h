#pragma once
// An AppWindow on the stand-in browser control. Pages load from the
// repository's ui/ folder, as the program loads them from its "UI" folder,
// unless a test gives a page's HTML itself; links are followed as a user
// follows them, and the application log goes to a file the test can read.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "AppWindowTestAccess.h"
#include "ZelConfig/AppWindow.h"
#include "ZelConfig/AppPaths.h"
#include "qv4/core/Logger.h"
#include "support/dom/BrowserControlHook.h"
#include "support/dom/Page.h"

namespace apptest {

// The repository's root as a Windows path with a trailing backslash.
inline std::wstring sourceFolder()
{
    const char* root = std::getenv("ZEL_SOURCE_DIR");
    std::wstring folder;
    if (root && root[0] == '/')
        folder = L"Z:";
    for (const char* p = root ? root : "."; *p; ++p)
        folder += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

// The page file a URL names: the text after the last slash or backslash,
// up to the query.
inline std::wstring pageFileOf(const std::wstring& url)
{
    std::wstring path = url.substr(0, url.find(L'?'));
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

class AppWindowTest : public testing::Test {
protected:
    AppWindowTest()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_logPath = std::wstring(temp) + L"zelconfig_test_app.log";
        qv4::appLogger.open(m_logPath, true);
        g_exeDir = sourceFolder();
        m_control->loadPage = [this](const std::wstring& url) { return loadPage(url); };
        m_window = std::make_unique<AppWindow>();
    }

    ~AppWindowTest() override
    {
        DestroyWindow(m_window->hwnd());
        m_window.reset();
        qv4::appLogger.open(m_logPath, true);
    }

    AppWindow& window() { return *m_window; }
    const std::shared_ptr<fakedom::Page>& page() const { return m_control->page(); }
    fakedom::Node* element(const wchar_t* id) const { return page() ? page()->elementById(id) : nullptr; }

    // The program's URL of a page file with its query.
    static std::wstring pageUrl(const std::wstring& fileAndQuery) { return g_exeDir + L"UI\\" + fileAndQuery; }
    // Follows a link to that page as a user would; true when it went ahead.
    bool open(const std::wstring& fileAndQuery) { return m_control->followLink(pageUrl(fileAndQuery)); }
    // Follows a command link (the text after '@') from the page shown.
    bool follow(const std::wstring& url) { return m_control->followLink(url); }
    // Runs the window's messages, as its message loop does, until the
    // condition holds; false when it did not within limitMs (real time).
    static bool pumpUntil(const std::function<bool()>& condition, int limitMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        return true;
    }

    // One tick of the window's timer.
    void tick() { SendMessageW(m_window->hwnd(), WM_TIMER, 1, 0); }
    // Ticks the window's timer (handling device events) until done() or
    // the time limit.
    bool tickUntil(const std::function<bool()>& done, int limitMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            tick();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            Sleep(5);
        }
    }

    // The application log written since the test began (ASCII parts only).
    std::string logText() const
    {
        std::string text;
        if (FILE* file = _wfopen(m_logPath.c_str(), L"rb")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof(buffer), file)) > 0;)
                text.append(buffer, n);
            fclose(file);
        }
        return text;
    }
    bool logHas(const std::string& line) const { return logText().find(line) != std::string::npos; }

    // HTML the tests give in place of a page file, by file name.
    std::map<std::wstring, std::wstring> m_pages;

private:
    std::shared_ptr<fakedom::Page> loadPage(const std::wstring& url)
    {
        const std::wstring file = pageFileOf(url);
        const auto given = m_pages.find(file);
        if (given != m_pages.end())
            return fakedom::Page::fromHtml(given->second, url);
        return fakedom::Page::fromFile(sourceFolder() + L"ui\\" + file, url);
    }

protected:
    std::wstring m_logPath;
    std::shared_ptr<fakedom::BrowserControl> m_control = fakedom::BrowserControl::make();
    fakedom::BrowserControlHook m_hook{m_control};
    std::unique_ptr<AppWindow> m_window;
};

} // namespace apptest

#pragma once
// A browser on the stand-in control, hosted in a hidden window of its own, so
// that page code can be run on a page a test writes.
#include <windows.h>

#include <memory>

#include "qv4/nt/INtWindowComponent.h"
#include "qv4/nt/NtWebBrowser.h"
#include "qv4/nt/NtWindowProc.h"
#include "support/dom/BrowserControlHook.h"

namespace zeltest {

class StandInBrowser {
public:
    StandInBrowser()
        : m_hwnd(CreateWindowExW(0, L"STATIC", L"browser host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr))
    {
        qv4::NtWindowProc::setOwnerComponent(m_hwnd, &m_owner);
        m_browser = qv4::NtWebBrowser::create(m_hwnd);
    }
    ~StandInBrowser()
    {
        m_browser.reset();
        DestroyWindow(m_hwnd);
    }
    StandInBrowser(const StandInBrowser&) = delete;
    StandInBrowser& operator=(const StandInBrowser&) = delete;

    const qv4::NtWebBrowser& browser() const { return m_browser; }

    // Shows a page of that HTML.
    std::shared_ptr<fakedom::Page> show(const wchar_t* html, const wchar_t* url = L"file:///C:/UI/page.html")
    {
        const auto page = fakedom::Page::fromHtml(html, url);
        m_control->loadPage = [page](const std::wstring&) { return page; };
        m_control->followLink(url);
        return page;
    }

private:
    std::shared_ptr<fakedom::BrowserControl> m_control = fakedom::BrowserControl::make();
    fakedom::BrowserControlHook m_hook{m_control};
    struct : qv4::INtWindowComponent {
    } m_owner;
    HWND m_hwnd;
    qv4::NtWebBrowser m_browser;
};

} // namespace zeltest

// A browser hosted in a hidden window over the stand-in control, showing one
// page made from HTML text, for the tests of page helpers that take the
// browser itself rather than the main window.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "qv4/nt/INtWindowComponent.h"
#include "qv4/nt/NtWebBrowser.h"
#include "qv4/nt/NtWindowProc.h"
#include "support/dom/BrowserControlHook.h"
#include "support/dom/Page.h"

class PageBrowser
{
public:
    PageBrowser()
        : m_host(CreateWindowExW(0, L"STATIC", L"page host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr))
    {
        qv4::NtWindowProc::setOwnerComponent(m_host, &m_owner);
        m_browser = qv4::NtWebBrowser::create(m_host);
    }
    ~PageBrowser()
    {
        m_browser.reset();
        DestroyWindow(m_host);
    }
    PageBrowser(const PageBrowser&) = delete;
    PageBrowser& operator=(const PageBrowser&) = delete;

    // Shows a page of that HTML body.
    std::shared_ptr<fakedom::Page> show(const std::wstring& html, const wchar_t* url = L"file:///C:/UI/page.html")
    {
        const auto page = fakedom::Page::fromHtml(html, url);
        m_control->loadPage = [page](const std::wstring&) { return page; };
        m_control->followLink(url);
        m_page = page;
        return page;
    }

    qv4::NtWebBrowser& browser() { return m_browser; }
    const qv4::SPtr<qv4::NtWebBrowserBackend>& backend() const { return m_browser.backend(); }
    fakedom::Page& page() { return *m_page; }
    fakedom::Node& element(const wchar_t* id) { return *m_page->elementById(id); }

private:
    std::shared_ptr<fakedom::BrowserControl> m_control = fakedom::BrowserControl::make();
    fakedom::BrowserControlHook m_hook{m_control};
    struct : qv4::INtWindowComponent {
    } m_owner;
    HWND m_host;
    qv4::NtWebBrowser m_browser;
    std::shared_ptr<fakedom::Page> m_page;
};

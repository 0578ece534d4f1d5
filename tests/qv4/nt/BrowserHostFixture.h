#pragma once
// A browser hosted in a window with an owner, as the main window hosts its
// own, over the stand-in control.
#include "BrowserTestSupport.h"
#include "qv4/nt/NtWebBrowser.h"
#include "qv4/nt/NtWindowProc.h"
#include "support/dom/BrowserControlHook.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv4::test {

class BrowserHostTest : public testing::Test {
protected:
    BrowserHostTest()
    {
        NtWindowProc::setOwnerComponent(m_host.hwnd(), &m_owner);
        m_browser = create();
    }

    NtWebBrowser create() { return NtWebBrowser::create(m_host.hwnd()); }
    NtWebBrowserBackend& backend() { return *m_browser.backend(); }
    // The calls the host made to the control from index on.
    std::vector<std::wstring> callsFrom(size_t index) const
    {
        return {m_control->calls.begin() + static_cast<std::ptrdiff_t>(index), m_control->calls.end()};
    }
    // Shows a page of that HTML in the browser.
    std::shared_ptr<fakedom::Page> show(const wchar_t* html, const wchar_t* url = L"file:///C:/UI/page.html")
    {
        const auto page = fakedom::Page::fromHtml(html, url);
        m_control->loadPage = [page](const std::wstring&) { return page; };
        m_control->followLink(url);
        return page;
    }

    std::shared_ptr<fakedom::BrowserControl> m_control = fakedom::BrowserControl::make();
    fakedom::BrowserControlHook m_hook{m_control};
    // The host's owner, as the main window owns its window.
    struct : INtWindowComponent {
    } m_owner;
    HostWindow m_host;
    NtWebBrowser m_browser;
};

} // namespace qv4::test

// The system's own WebBrowser control, as far as wine offers one: it can be
// created, advised and navigated, but it has no HTML engine, so no page loads.
#include "BrowserTestSupport.h"
#include "qv4/nt/NtWebBrowser.h"
#include "qv4/nt/NtWindowProc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv4::NtWebBrowser;

namespace {

struct HostOwner : qv4::INtWindowComponent {
};

} // namespace

TEST(NtWebBrowserReal, IsCreatedAdvisedAndNavigatedThenClosed)
{
    HostOwner owner;
    qv4::test::HostWindow host;
    qv4::NtWindowProc::setOwnerComponent(host.hwnd(), &owner);
    NtWebBrowser browser = NtWebBrowser::create(host.hwnd());
    ASSERT_TRUE(browser);
    ASSERT_EQ(browser.creationStatus(), S_OK);
    EXPECT_TRUE(browser.backend()->events().isAdvised());
    EXPECT_TRUE(browser.webBrowser());

    std::vector<std::wstring> urls;
    browser.onBeforeNavigate()->set([&](qv4::BeforeNavigateArgs& args) { urls.push_back(args.url); });
    EXPECT_EQ(browser.navigate(L"about:blank", navNoHistory), S_OK);
    EXPECT_TRUE(qv4::test::pumpUntil([&] { return !urls.empty() && browser.locationUrl() == L"about:blank"; }));
    EXPECT_EQ(urls.at(0), L"about:blank");
    EXPECT_TRUE(browser.resize(200, 100));

    // Without an engine there is no page, and every page operation says so.
    EXPECT_FALSE(browser.document());
    EXPECT_EQ(browser.setInnerText(L"x", L"y"), E_FAIL);
    EXPECT_EQ(browser.setInnerHtml(L"x", L"y"), E_POINTER);

    // A cancelled navigation goes nowhere.
    browser.onBeforeNavigate()->set([](qv4::BeforeNavigateArgs& args) { args.cancel = true; });
    EXPECT_EQ(browser.navigate(L"about:blank#cancelled", navNoHistory), S_OK);
    qv4::test::pumpPending();
    EXPECT_EQ(browser.locationUrl(), L"about:blank");

    // The window's clean-up releases the backend after the handle let go.
    browser.reset();
    host.destroy();
}

TEST(NtWebBrowserReal, ClosesWhenTheHandleOutlivesTheWindow)
{
    qv4::test::HostWindow host;
    NtWebBrowser browser = NtWebBrowser::create(host.hwnd());
    ASSERT_EQ(browser.creationStatus(), S_OK);
    host.destroy();
    browser.reset();
}

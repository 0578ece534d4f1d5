// The browser host against the stand-in control: creation, events, closing and
// the accelerator rules.
#include "BrowserHostFixture.h"
#include "qv4/nt/NtBrowserEventsListener.h"
#include "qv4/nt/NtControlMessage.h"
#include "qv4/nt/NtOleSiteStub.h"
#include "qv4/nt/NtWebBrowser.h"
#include "qv4/nt/NtWindowProc.h"
#include "support/dom/BrowserControlHook.h"

#include <gtest/gtest.h>

#include <exdispid.h>

#include <algorithm>

using fakedom::BrowserControl;
using qv4::NtWebBrowser;

using qv4::test::BrowserHostTest;

TEST_F(BrowserHostTest, CreatesTheControlToFillTheHostAndAdvisesItsEvents)
{
    // The site is set first, then DoVerb -1 and the position and size taken from the client rect,
    // then put_Silent, and Advise comes last. Width and height equal right and bottom because a
    // client rect starts at 0,0.
    EXPECT_EQ(m_browser.creationStatus(), S_OK);
    const RECT client = m_host.clientRect();
    const std::vector<std::wstring> expected{L"SetClientSite",
                                             L"DoVerb -1",
                                             L"put_Left 0",
                                             L"put_Top 0",
                                             L"put_Width " + std::to_wstring(client.right),
                                             L"put_Height " + std::to_wstring(client.bottom),
                                             L"put_Silent -1",
                                             L"Advise"};
    EXPECT_EQ(m_control->calls, expected);
    EXPECT_TRUE(backend().events().isAdvised());
    EXPECT_EQ(m_browser.hostWindow(), m_host.hwnd());
}

TEST_F(BrowserHostTest, NavigationRaisesEveryCallbackInTheControlsOrder)
{
    std::vector<std::wstring> events;
    m_browser.onBeforeNavigate()->set([&](qv4::BeforeNavigateArgs& args) { events.push_back(L"before " + args.url); });
    m_browser.onDownloadBegin()->set([&](NtWebBrowser&) { events.push_back(L"begin"); });
    m_browser.onNavigateComplete()->set([&](std::wstring& url) { events.push_back(L"navigated " + url); });
    m_browser.onDownloadComplete()->set([&](NtWebBrowser& browser) {
        events.push_back(L"loaded");
        EXPECT_EQ(browser.backend(), m_browser.backend());
    });
    m_browser.onDocumentComplete()->set([&](std::wstring& url) { events.push_back(L"document " + url); });

    // The recorded Navigate call shows the navNoHistory flag as 2.
    EXPECT_EQ(m_browser.navigate(L"about:blank", navNoHistory), S_OK);
    EXPECT_TRUE(m_control->hasCall(L"Navigate about:blank 2"));
    // The callbacks fire in the control's order: before navigate, download begin, navigate
    // complete, download complete, then document complete.
    const std::vector<std::wstring> expected{L"before about:blank", L"begin", L"navigated about:blank", L"loaded",
                                             L"document about:blank"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(m_browser.locationUrl(), L"about:blank");
    EXPECT_TRUE(m_browser.document());
}

TEST_F(BrowserHostTest, TheNavigationCallbackCancelsAndWithoutOneEveryNavigationGoesAhead)
{
    // With no callback set, followLink returns true, meaning the navigation went ahead.
    EXPECT_TRUE(m_control->followLink(L"about:blank"));
    m_browser.onBeforeNavigate()->set([](qv4::BeforeNavigateArgs& args) {
        // urlCursor.find gives a null cursor when the text is absent, so only URLs containing
        // "@apply" are cancelled.
        args.cancel = !args.urlCursor.find(L"@apply").isNull();
    });
    // A cancelled navigation makes followLink return false and leaves the location unchanged.
    EXPECT_FALSE(m_control->followLink(L"page.html@applyEthernet"));
    EXPECT_EQ(m_browser.locationUrl(), L"about:blank");
    EXPECT_TRUE(m_control->followLink(L"about:blank"));
}

TEST_F(BrowserHostTest, TheNavigationCallbackSeesBodyHeadersFrameAndFlag)
{
    std::string body;
    std::wstring headers;
    std::wstring frame;
    bool flag = false;
    m_browser.onBeforeNavigate()->set([&](qv4::BeforeNavigateArgs& args) {
        // The body is copied as a byte range, not as a C string, so the embedded zero byte in the
        // 8-byte body survives.
        body.assign(reinterpret_cast<const char*>(args.postDataBegin), args.postDataEnd - args.postDataBegin);
        headers = args.headers;
        frame = args.targetFrame;
        flag = args.navigateFlag;
        args.cancel = true;
    });
    // The length of 8 keeps the zero byte and the "x" after it inside the string.
    const std::string posted("a=1&b=\0x", 8);
    m_control->followLink(L"form.html", posted, L"Content-Type: application/x-www-form-urlencoded", L"_top", 3);
    EXPECT_EQ(body, posted);
    EXPECT_EQ(headers, L"Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(frame, L"_top");
    EXPECT_TRUE(flag);

    // A plain link follow gives an empty body and a false flag, so fields from the earlier
    // navigation do not carry over.
    m_control->followLink(L"page.html");
    EXPECT_TRUE(body.empty());
    EXPECT_FALSE(flag);
}

TEST_F(BrowserHostTest, NewWindowsAreRefusedAndTitlesKept)
{
    EXPECT_TRUE(m_control->requestNewWindow(L"popup.html"));

    // A title change from the control is stored on the backend and read back as is.
    m_control->changeTitle(L"Настройка");
    EXPECT_EQ(backend().title(), L"Настройка");
}

TEST_F(BrowserHostTest, TheLastReleaseTakesTheControlDown)
{
    // callsFrom(before) then lists only the calls made during teardown.
    const size_t before = m_control->calls.size();
    m_browser.reset();
    m_host.destroy();
    // Teardown unadvises, stops, hides, deactivates, sends DoVerb -3, closes, and clears the
    // client site last. The list is checked only after both the reset and the host's destruction.
    const std::vector<std::wstring> expected{L"Unadvise 7", L"Stop",    L"put_Visible 0",     L"InPlaceDeactivate",
                                             L"DoVerb -3",  L"Close 1", L"SetClientSite null"};
    EXPECT_EQ(callsFrom(before), expected);
    EXPECT_FALSE(m_control->isAdvised());
    EXPECT_FALSE(m_control->hasClientSite());
}

TEST_F(BrowserHostTest, AfterClosingNeitherSiteNorListenerReachesTheBackend)
{
    // The site and listener are held past close. Afterwards the site fails GetWindow and nulls its
    // out window, and the listener accepts an event but no longer runs the callback.
    const qv4::ComPtr<qv4::NtOleSiteStub> site = backend().clientSite();
    const qv4::ComPtr<qv4::NtBrowserEventsListener> listener = backend().eventSink();
    int loaded = 0;
    m_browser.onDownloadComplete()->set([&](NtWebBrowser&) { ++loaded; });

    backend().close();
    EXPECT_EQ(m_browser.navigate(L"about:blank", 0), E_POINTER);
    EXPECT_FALSE(m_browser.webBrowser());

    HWND window = m_host.hwnd();
    EXPECT_EQ(site->GetWindow(&window), E_FAIL);
    EXPECT_EQ(window, nullptr);
    DISPPARAMS none{};
    EXPECT_EQ(listener->Invoke(DISPID_DOWNLOADCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(loaded, 0);
}

TEST_F(BrowserHostTest, AFailedCreationLeavesNoControl)
{
    // Setting createResult before create makes the fixture build a second browser whose creation
    // fails. Every later call then reports that there is no control.
    m_control->createResult = E_FAIL;
    NtWebBrowser failed = create();
    EXPECT_EQ(failed.creationStatus(), E_FAIL);
    EXPECT_EQ(failed.navigate(L"about:blank", 0), E_POINTER);
    EXPECT_FALSE(failed.document());
    EXPECT_FALSE(failed.resize(10, 10));
    EXPECT_EQ(failed.locationUrl(), L"");
}

TEST_F(BrowserHostTest, AControlWithoutTheBrowserInterfaceIsReportedAndClosed)
{
    // When the control refuses the browser interface, creation reports E_NOINTERFACE, yet the
    // control is still closed and its site cleared as the last call.
    m_control->refuseBrowserInterface = true;
    const size_t before = m_control->calls.size();
    NtWebBrowser broken = create();
    EXPECT_EQ(broken.creationStatus(), E_NOINTERFACE);
    EXPECT_EQ(broken.navigate(L"about:blank", 0), E_POINTER);
    const std::vector<std::wstring> calls = callsFrom(before);
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"Close 1"), calls.end());
    EXPECT_EQ(calls.back(), L"SetClientSite null");
}

TEST_F(BrowserHostTest, ResizesAndFollowsPositionChanges)
{
    EXPECT_TRUE(m_browser.resize(320, 200));
    EXPECT_TRUE(m_control->hasCall(L"put_Width 320"));
    EXPECT_TRUE(m_control->hasCall(L"put_Height 200"));
    // The backend's resize takes a packed value with height in the high 16 bits and width in the
    // low 16: (150 << 16) | 250 gives width 250 and height 150.
    EXPECT_TRUE(backend().resize(uint32_t{(150u << 16) | 250u}));
    EXPECT_TRUE(m_control->hasCall(L"put_Width 250"));
    EXPECT_TRUE(m_control->hasCall(L"put_Height 150"));

    const RECT position{0, 0, 30, 20};
    const qv4::ComPtr<IOleInPlaceSite> site(backend().clientSite().get());
    // A position change from the control is passed to SetObjectRects, recorded as width x height,
    // 30x20.
    EXPECT_EQ(site->OnPosRectChange(&position), S_OK);
    EXPECT_TRUE(m_control->hasCall(L"SetObjectRects 30x20"));
}

TEST_F(BrowserHostTest, FindFileAndPrintShortcutsAreSwallowed)
{
    // press returns whether the host took the key and whether the key reached the control.
    const auto press = [&](WPARAM key) {
        m_control->acceleratorMessages.clear();
        MSG msg{m_host.hwnd(), WM_KEYDOWN, key, 0, 0, {}};
        const bool taken = backend().translateAccelerator(&msg);
        return std::make_pair(taken, !m_control->acceleratorMessages.empty());
    };
    {
        // With Ctrl alone, F, L, N, O, S and P are taken and not forwarded, while Ctrl+C passes to
        // the control. Adding Shift or Alt, or releasing Ctrl, lets F and P through.
        qv4::test::HeldKey control(VK_CONTROL);
        for (const WPARAM key : {'F', 'L', 'N', 'O', 'S', 'P'})
            EXPECT_EQ(press(key), std::make_pair(true, false)) << char(key);
        EXPECT_EQ(press('C'), std::make_pair(false, true));
        {
            qv4::test::HeldKey shift(VK_SHIFT);
            EXPECT_EQ(press('F'), std::make_pair(false, true));
        }
        {
            qv4::test::HeldKey alt(VK_MENU);
            EXPECT_EQ(press('P'), std::make_pair(false, true));
        }
    }
    EXPECT_EQ(press('F'), std::make_pair(false, true));
}

TEST_F(BrowserHostTest, OnlyAKeyTheControlAcceptsIsTaken)
{
    MSG msg{m_host.hwnd(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    // Each key is forwarded, and it counts as taken only when the control answers S_OK. S_FALSE
    // and an error both mean not taken, and all three calls reach the control.
    m_control->acceleratorAnswer = S_OK;
    EXPECT_TRUE(backend().translateAccelerator(&msg));
    m_control->acceleratorAnswer = S_FALSE;
    EXPECT_FALSE(backend().translateAccelerator(&msg));
    m_control->acceleratorAnswer = E_NOTIMPL;
    EXPECT_FALSE(backend().translateAccelerator(&msg));
    EXPECT_EQ(m_control->acceleratorMessages.size(), 3u);
}

TEST_F(BrowserHostTest, TheThreadsKeysAndTheHostsInputReachTheControl)
{
    MSG msg{m_host.hwnd(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    m_control->acceleratorAnswer = S_OK;
    // PreTranslate returns 1 when the control took the key and 0 otherwise.
    EXPECT_EQ(qv4::sendControlMessage(m_host.hwnd(), qv4::NtControl::PreTranslate, reinterpret_cast<LPARAM>(&msg)), 1);
    m_control->acceleratorAnswer = S_FALSE;
    EXPECT_EQ(qv4::sendControlMessage(m_host.hwnd(), qv4::NtControl::PreTranslate, reinterpret_cast<LPARAM>(&msg)), 0);

    m_control->acceleratorMessages.clear();
    // A key press and a mouse click sent to the host reach the control's accelerator path, while
    // the timer message does not, so only two messages are recorded.
    SendMessageW(m_host.hwnd(), WM_KEYDOWN, 'A', 0);
    SendMessageW(m_host.hwnd(), WM_LBUTTONDOWN, 0, 0);
    SendMessageW(m_host.hwnd(), WM_TIMER, 1, 0);
    ASSERT_EQ(m_control->acceleratorMessages.size(), 2u);
    EXPECT_EQ(m_control->acceleratorMessages[0].message, UINT{WM_KEYDOWN});
    EXPECT_EQ(m_control->acceleratorMessages[1].message, UINT{WM_LBUTTONDOWN});
}

TEST(BrowserHost, AnOwnerlessHostGetsTheBackendAsOwnerUntilItCloses)
{
    const auto control = BrowserControl::make();
    fakedom::BrowserControlHook hook(control);
    qv4::test::HostWindow host;
    NtWebBrowser browser = NtWebBrowser::create(host.hwnd());
    ASSERT_EQ(browser.creationStatus(), S_OK);

    // An empty component is enough to be a second, distinct owner.
    struct Owner : qv4::INtWindowComponent {
    } other;
    // Owned: a second owner is refused.
    EXPECT_FALSE(qv4::NtWindowProc::setOwnerComponent(host.hwnd(), &other));
    // Closing the backend gives up its ownership, so the same request now succeeds.
    browser.backend()->close();
    EXPECT_TRUE(qv4::NtWindowProc::setOwnerComponent(host.hwnd(), &other));
    // The owner is cleared because other is destroyed before host at the end of the test, which
    // would otherwise leave the host pointing at a dead object.
    qv4::NtWindowProc::setOwnerComponent(host.hwnd(), static_cast<qv4::INtWindowComponent*>(nullptr));
}

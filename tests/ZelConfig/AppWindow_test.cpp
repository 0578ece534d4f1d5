// The main window: its window, the timer's first tick, page dispatch and the
// header every page shares.
#include <algorithm>

#include "AppWindowFixture.h"
#include "SimDeviceLine.h"

using apptest::AppWindowTest;

namespace {

// A minimal main page, with the header spans and link that the shared header fills in.
const wchar_t* kMainPage =
    L"<html><head><link rel=stylesheet href=main.css></head><body>"
    L"<span id=software_type></span><span id=version></span>"
    L"<span id=module_name></span><a id=ref_devedit href=x>настроить</a><span id=alg_name></span></body></html>";

// Returns the window's title, cut to the 63 characters the buffer holds, or empty when the title
// cannot be read.
std::wstring windowText(HWND hwnd)
{
    wchar_t text[64] = {};
    GetWindowTextW(hwnd, text, 64);
    return text;
}

} // namespace

TEST_F(AppWindowTest, MakesTheMainWindowOfItsClass)
{
    const HWND hwnd = window().hwnd();
    ASSERT_TRUE(IsWindow(hwnd));
    wchar_t className[64] = {};
    GetClassNameW(hwnd, className, 64);
    // The class name, title, 960 by 640 size and overlapped style are what a new window must have.
    EXPECT_STREQ(className, L"Tolvek.ZEL.Main");
    EXPECT_EQ(windowText(hwnd), L"Настройка ЗЕЛ");
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.right - rect.left, 960);
    EXPECT_EQ(rect.bottom - rect.top, 640);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(window().m_ie);
}

TEST_F(AppWindowTest, KeepsTheWindowAtLeast540By320)
{
    MINMAXINFO info{};
    // The message returns 0, meaning the window handled it, and fills in the minimum tracking
    // size.
    EXPECT_EQ(SendMessageW(window().hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMinTrackSize.x, 540);
    EXPECT_EQ(info.ptMinTrackSize.y, 320);
}

TEST_F(AppWindowTest, FirstTickShowsTheMainPageOnce)
{
    m_pages[L"main.html"] = kMainPage;
    EXPECT_EQ(AppWindowTestAccess::pageId(window()), AppWindow::PageNone);
    // Any timer id runs the tick.
    SendMessageW(window().hwnd(), WM_TIMER, 77, 0);
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->url(), g_exeDir + L"UI\\main.html");
    EXPECT_EQ(AppWindowTestAccess::pageId(window()), AppWindow::PageMain);
    EXPECT_EQ(element(L"software_type")->innerText(), L"Конфигуратор");
    EXPECT_EQ(element(L"version")->innerHtml(), L"v.1.34.30&nbsp;");

    // A second tick keeps the same page object rather than loading the page again.
    const auto first = page();
    tick();
    EXPECT_EQ(page(), first);
}

TEST_F(AppWindowTest, CommonHeaderWithoutADevice)
{
    m_pages[L"main.html"] = kMainPage;
    // No device has endpoint 42, so the module name falls back to " (#255)". The edit link still
    // carries the id, and algorithm index 2 is shown one-based as "#3".
    AppWindowTestAccess::activeEndpointId(window()) = 42;
    AppWindowTestAccess::editedAlgorithmIndex(window()) = 2;
    tick();
    EXPECT_EQ(element(L"module_name")->innerText(), L" (#255)");
    EXPECT_EQ(element(L"ref_devedit")->attribute(L"href"), L"edit_device.html?dev=42");
    EXPECT_EQ(element(L"alg_name")->innerText(), L"#3");

    // An index of -1 means no algorithm is being edited, so the name is empty.
    AppWindowTestAccess::editedAlgorithmIndex(window()) = -1;
    open(L"main.html");
    EXPECT_EQ(element(L"alg_name")->innerText(), L"");
}

TEST_F(AppWindowTest, PageIdComesFromTheFirstPageNameInTheUrl)
{
    // The progress page stays only while the active device has a connection.
    SimDeviceLine line;
    // An active device on a simulated line, so pages that need a connection can stay open.
    window().setActiveDevice(static_cast<uint32_t>(line.addDevice(17)));
    const struct {
        const wchar_t* url;
        AppWindow::PageId page;
    } cases[] = {
        {L"main.html?x=log.html", AppWindow::PageMain},
        {L"log.html?tab=log&main.html", AppWindow::PageMain},
        {L"log.html?dev=0", AppWindow::PageLog},
        {L"edit_algo.html", AppWindow::PageEditAlgo},
        // Without one of its queries the connection page returns to the main page.
        {L"connect.html?addEth", AppWindow::PageConnect},
        {L"modal.html", AppWindow::PageModal},
        {L"other.html", AppWindow::PageNone},
    };
    for (const auto& c : cases) {
        m_pages[apptest::pageFileOf(c.url)] = kMainPage;
        // The id is reset before each open, so a value left over from the previous case cannot
        // pass.
        AppWindowTestAccess::pageId(window()) = AppWindow::PageNone;
        open(c.url);
        EXPECT_EQ(AppWindowTestAccess::pageId(window()), c.page) << c.url;
    }
}

TEST_F(AppWindowTest, MarksLockedFieldsUnavailable)
{
    // On a page with fields (the main page has none).
    m_pages[L"log.html"] =
        L"<input id=locked readonly class=wide><input id=open class='wide n_a'>"
        L"<select id=off disabled><option>1</select><select id=on class=n_a><option>1</select>"
        L"<div id=other class=n_a></div>";
    tick();
    ASSERT_TRUE(open(L"log.html"));
    // The refresh gives n_a to the read-only input and the disabled select, and takes it off the
    // editable fields and the div.
    window().refreshLiveValues();
    EXPECT_EQ(element(L"locked")->className(), L"wide n_a");
    EXPECT_EQ(element(L"open")->className().find(L"n_a"), std::wstring::npos);
    EXPECT_EQ(element(L"off")->className(), L"n_a");
    EXPECT_EQ(element(L"on")->className().find(L"n_a"), std::wstring::npos);
    EXPECT_EQ(element(L"other")->className().find(L"n_a"), std::wstring::npos);
}

TEST_F(AppWindowTest, ConfirmAsksThePage)
{
    // With no page loaded, confirm answers false without asking anything.
    EXPECT_FALSE(window().confirm(L"Удалить?"));  // no page yet
    m_pages[L"main.html"] = kMainPage;
    tick();
    EXPECT_TRUE(window().confirm(L"Удалить?"));
    page()->confirmAnswer = false;
    EXPECT_FALSE(window().confirm(L"Удалить?"));
    // Both calls made with a page are recorded as confirm actions, each carrying the question's
    // text.
    const auto asked = page()->actions(L"confirm");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].value, L"Удалить?");
}

TEST_F(AppWindowTest, StartsCentredInTheWorkArea)
{
    RECT rect{};
    GetWindowRect(window().hwnd(), &rect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONEAREST), &monitor);
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    const LONG width = rect.right - rect.left;
    // The window's left edge is centred over the desktop, then kept inside the work area. Example:
    // desktop 0 to 1920, width 960 and work area 0 to 1920 give min(480, 960), which is 480, and
    // then max(0, 480), which is 480.
    const LONG expectedX = std::max(monitor.rcWork.left,
                                    std::min<LONG>((desktop.left + desktop.right - width) / 2, monitor.rcWork.right - width));
    EXPECT_EQ(rect.left, expectedX);
}

TEST_F(AppWindowTest, TheBrowserFollowsTheWindowsSize)
{
    // A restore to 700 by 500 must pass the same width and height on to the browser control.
    SendMessageW(window().hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(700, 500));
    EXPECT_TRUE(m_control->hasCall(L"put_Width 700"));
    EXPECT_TRUE(m_control->hasCall(L"put_Height 500"));
}

/*
 * Checks NtWindow's thin wrappers against real windows and NtWinClassInfo's class description and
 * registration. The wrappers are read back through Win32 calls. Posted messages reach the owner
 * component once the queue is drained. Creating a window with a class that this NtWinClassInfo has
 * not registered reports a diagnostic failure but still calls on to create the window by class
 * name.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "WindowTestSupport.h"
#include "qv4/core/DiagRecorder.h"
#include "qv4/nt/NtWindow.h"
#include "qv4/nt/NtWindowProc.h"

namespace qv4 {
namespace {

using NtWindowTest = test::WindowTest;

// A child made with rect {5, 6, 55, 36} has an outer size of 50 by 30.
TEST_F(NtWindowTest, WrappersActOnTheWindow) {
    auto& owner = this->owner("owner");
    NtWindow frame(window(&owner));
    EXPECT_TRUE(frame.moveTo(10, 20));
    EXPECT_TRUE(frame.resizeTo(300, 200));
    RECT rect{};
    GetWindowRect(frame.hwnd(), &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    SIZE size = frame.outerSize();
    EXPECT_EQ(size.cx, 300);
    EXPECT_EQ(size.cy, 200);
    EXPECT_EQ(frame.style() & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    EXPECT_FALSE(frame.isChild());

    EXPECT_TRUE(frame.postMessage(test::kPing));
    test::drainMessages();
    EXPECT_NE(std::find(owner.handled.begin(), owner.handled.end(), test::kPing), owner.handled.end());

    NtWindow child(keep(test::testClass().createWindow(0, WS_CHILD, RECT{5, 6, 55, 36}, L"child", frame.hwnd())));
    EXPECT_TRUE(child.isChild());
    EXPECT_EQ(child.outerSize().cx, 50);
    EXPECT_EQ(child.outerSize().cy, 30);
}

// COLOR_WINDOW + 1 is the Win32 form for using a system color as the background brush. Building
// the info does not register the class.
TEST_F(NtWindowTest, ClassInfoDescribesAQv4Class) {
    NtWinClassInfo info(L"qv4.test.classinfo");
    const WNDCLASSEXW& c = info.windowClass();
    EXPECT_EQ(c.cbSize, sizeof(WNDCLASSEXW));
    EXPECT_EQ(c.style, 0u);
    EXPECT_EQ(c.lpfnWndProc, NtWindowProc::classWindowProcAddress());
    EXPECT_EQ(c.hInstance, GetModuleHandleW(nullptr));
    EXPECT_EQ(c.hIcon, nullptr);
    EXPECT_NE(c.hCursor, nullptr);
    EXPECT_EQ(c.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EXPECT_STREQ(c.lpszClassName, L"qv4.test.classinfo");
    EXPECT_FALSE(info.registered());
}

TEST_F(NtWindowTest, CreatingBeforeRegistrationIsReportedAndGoesOn) {
    NtWinClassInfo info(L"qv4.test.late");
    {
        // The recorder collects diagnostic failures only while it is alive.
        DiagRecorder recorder;
        // The class name is not registered yet, so creation fails, and the failed registered()
        // check is reported once with the function name.
        EXPECT_FALSE(info.createWindow(nullptr, 0, WS_OVERLAPPED, L"early", nullptr));
        ASSERT_EQ(recorder.failures.size(), 1u);
        EXPECT_EQ(recorder.failures[0].message, "Condition failed: registered()");
        EXPECT_NE(recorder.failures[0].function.find("createWindow"), std::string::npos);
    }
    EXPECT_TRUE(info.registerClass());
    EXPECT_TRUE(info.registered());
    HWND hwnd = keep(info.createWindow(nullptr, 0, WS_OVERLAPPED, L"late", nullptr));
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&NtWindowProc::classWindowProc));

    // A second registration of the name fails, and windows are still made by name.
    NtWinClassInfo again(L"qv4.test.late");
    EXPECT_FALSE(again.registerClass());
    DiagRecorder recorder;
    // This info failed to register, so the registered() check fails again, yet the window is made
    // because the name is already registered.
    keep(again.createWindow(0, WS_OVERLAPPED, RECT{0, 0, 10, 10}, L"again", nullptr));
    EXPECT_EQ(recorder.failures.size(), 1u);
}

}  // namespace
}  // namespace qv4

/*
 * Tests the message-loop functions with test windows whose owner and child components record
 * messages. It covers which messages start an idle pass, how idle passes repeat while a component
 * asks for more and stop when a message is waiting, and pre-translation filtering. It also covers
 * how the quit code is derived and each way the loops end. Idle and PreTranslate reach components
 * as NtControlMessage, with the code in wParam and, for PreTranslate, the MSG pointer in lParam.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "WindowTestSupport.h"
#include "qv4/nt/MessageLoop.h"
#include "qv4/nt/NtControlMessage.h"
#include "qv4/nt/NtWindowProc.h"

namespace qv4 {
namespace {

using test::kOther;
using test::kPing;
using MessageLoopTest = test::WindowTest;

// Matches a control message carrying the given code in wParam.
bool isControl(const NtWindowMessage& m, WPARAM code) { return m.message == NtControlMessage && m.wParam == code; }

bool got(const std::vector<UINT>& messages, UINT message) {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

TEST(MessageLoopIdleTrigger, MouseMovesAndTheCaretTimerOnly) {
    struct Case {
        UINT message;
        bool trigger;
    } cases[] = {{WM_MOUSEMOVE, true}, {WM_NCMOUSEMOVE, true}, {0x118, true},  {WM_TIMER, false},
                 {WM_KEYDOWN, false},  {WM_CHAR, false},       {WM_PAINT, false}, {WM_LBUTTONDOWN, false}};
    for (const Case& c : cases) {
        MSG msg{};
        msg.message = c.message;
        EXPECT_EQ(isIdleTrigger(msg), c.trigger) << c.message;
    }
}

TEST_F(MessageLoopTest, EachIdleTriggerRunsOneIdlePass) {
    auto& owner = this->owner("owner");
    HWND hwnd = window(&owner);
    int passes = 0;
    // Each idle pass posts the next message, so the count shows which messages start another pass.
    // Both mouse moves do, but the timer posted with the ping does not, so there are three passes
    // before the ping quits the loop with 5.
    owner.onHandle = [&](NtWindowMessage& m) {
        if (isControl(m, NtControl::Idle)) {
            ++passes;
            if (passes == 1)
                PostMessageW(hwnd, WM_MOUSEMOVE, 0, 0);
            else if (passes == 2)
                PostMessageW(hwnd, WM_NCMOUSEMOVE, 0, 0);
            else if (passes == 3) {
                PostMessageW(hwnd, WM_TIMER, 0, 0);
                PostMessageW(hwnd, kPing, 0, 0);
            }
        }
        if (m.message == kPing)
            PostQuitMessage(5);
    };
    EXPECT_EQ(runMessageLoop(hwnd, SW_HIDE), 5);
    EXPECT_EQ(passes, 3);
}

TEST_F(MessageLoopTest, IdlePassesGoOnWhileAComponentWantsMore) {
    HWND hwnd = window();
    SPtr<test::Recorder> worker = recorder("W");
    NtWindowProc::addChildComponent(hwnd, worker);
    int passes = 0;
    worker->onHandle = [&](NtWindowMessage& m) {
        if (isControl(m, NtControl::Idle)) {
            // A result of 1 asks for another pass: passes 1 and 2 return true and the third
            // returns false, so runIdle stops after three.
            m.result = ++passes < 3;
            m.handled = true;
        }
    };
    EXPECT_TRUE(runIdle());
    EXPECT_EQ(passes, 3);

    // A message that arrives ends them, however much more is wanted.
    passes = 0;
    worker->onHandle = [&](NtWindowMessage& m) {
        if (isControl(m, NtControl::Idle)) {
            if (++passes == 2)
                PostMessageW(hwnd, kPing, 0, 0);
            m.result = 1;
            m.handled = true;
        }
    };
    EXPECT_TRUE(runIdle());
    EXPECT_EQ(passes, 2);
    EXPECT_TRUE(runIdle());  // the message is still waiting: no pass
    EXPECT_EQ(passes, 2);
}

TEST_F(MessageLoopTest, ThreadWithoutWindowsHasNoIdle) {
    auto& owner = this->owner("owner");
    window(&owner);
    bool idle = true;
    // A new thread owns no windows, so runIdle returns false there and the owner on this thread
    // gets no control message.
    std::thread([&] { idle = runIdle(); }).join();
    EXPECT_FALSE(idle);
    EXPECT_FALSE(got(owner.handled, NtControlMessage));
}

TEST_F(MessageLoopTest, PreTranslatedMessageIsNotDispatched) {
    auto& owner = this->owner("owner");
    HWND hwnd = window(&owner);
    SPtr<test::Recorder> filter = recorder("F");
    NtWindowProc::addChildComponent(hwnd, filter);
    filter->onHandle = [](NtWindowMessage& m) {
        // Answering PreTranslate with result 1 for kOther consumes that message, so it is not
        // dispatched to the window.
        if (isControl(m, NtControl::PreTranslate) && reinterpret_cast<MSG*>(m.lParam)->message == kOther) {
            m.result = 1;
            m.handled = true;
        }
    };
    PostMessageW(hwnd, kOther, 0, 0);
    PostMessageW(hwnd, kPing, 0, 0);
    MSG msg{};
    int exitCode = -7;
    // pumpMessage still returns true and reports the filtered message in msg, and it writes 0 over
    // the -7 in exitCode when not quitting.
    ASSERT_TRUE(pumpMessage(msg, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(msg.message, kOther);
    ASSERT_TRUE(pumpMessage(msg, exitCode));
    EXPECT_EQ(msg.message, kPing);
    EXPECT_FALSE(got(owner.handled, kOther));
    EXPECT_TRUE(got(owner.handled, kPing));
}

TEST_F(MessageLoopTest, QuitCodeIsTheLow32BitsOfWParam) {
    // The WPARAM has bits above 32; only the low 32 become the exit code, so 0x100000007 gives 7.
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(0x100000007ull), 0);
    MSG msg{};
    int exitCode = 0;
    EXPECT_FALSE(pumpMessage(msg, exitCode));
    EXPECT_EQ(exitCode, 7);
}

TEST_F(MessageLoopTest, LoopEndsWhenTheMainWindowIsGone) {
    auto& owner = this->owner("owner");
    HWND hwnd = window(&owner);
    owner.onHandle = [&](NtWindowMessage& m) {
        if (m.message == kPing)
            DestroyWindow(hwnd);
    };
    PostMessageW(hwnd, kPing, 0, 0);
    // Destroying the main window ends the loop with 0 without any quit message.
    EXPECT_EQ(runMessageLoop(hwnd, SW_HIDE), 0);
}

TEST_F(MessageLoopTest, ThreadLoopEndsWithItsLastWindowOrOnQuit) {
    // Each round runs the loop on its own thread with a fresh window: once it ends by destroying
    // the last window (result 0), and once by PostQuitMessage(9).
    for (bool quit : {false, true}) {
        int result = -1;
        std::thread([&] {
            auto& owner = this->owner("owner");
            HWND hwnd = test::makeTestWindow(&owner);
            owner.onHandle = [&](NtWindowMessage& m) {
                if (m.message == WM_MOUSEMOVE && !quit)
                    DestroyWindow(hwnd);
                if (m.message == WM_MOUSEMOVE && quit)
                    PostQuitMessage(9);
            };
            PostMessageW(hwnd, WM_MOUSEMOVE, 0, 0);
            result = runThreadMessageLoop();
            // After a quit the window still exists and is destroyed here, on the thread that
            // created it, as Win32 requires.
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        }).join();
        EXPECT_EQ(result, quit ? 9 : 0);
    }
}

TEST_F(MessageLoopTest, PumpForAWhileStopsAtQuit) {
    auto& owner = this->owner("owner");
    HWND hwnd = window(&owner);
    PostMessageW(hwnd, kPing, 0, 0);
    // With no time allowed, pumpMessagesFor still handles the one waiting message before stopping.
    pumpMessagesFor(0);  // one message, then the time is up
    EXPECT_TRUE(got(owner.handled, kPing));
    PostQuitMessage(1);
    // If the quit did not end the pump, this call would block for a minute.
    pumpMessagesFor(60000);  // returns at the quit, long before the time is up
}

}  // namespace
}  // namespace qv4

/*
 * Runs the thread's message loops, with idle passes and pre-translation asked of the thread's own
 * top-level windows through the library's control message. sendToThread walks every top-level
 * window, and sendToThreadWindows keeps only those of the calling thread, sending through
 * sendControlMessage so the receiver treats the sub-code as trusted. Each loop runs an idle pass,
 * then fetches and dispatches messages until a mouse move or the caret timer arrives, then idles
 * again.
 */
#include "qv4/nt/MessageLoop.h"

#include <cstdint>

#include "qv4/nt/NtControlMessage.h"

namespace qv4 {

namespace {

constexpr UINT kCaretTimer = 0x118;

ThreadWindowsRequest sendToThread(WPARAM code, LPARAM lParam) {
    ThreadWindowsRequest request{NtControlMessage, code, lParam};
    EnumWindows(&sendToThreadWindows, reinterpret_cast<LPARAM>(&request));
    return request;
}

bool messageWaiting() {
    MSG msg;
    return PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
}

}  // namespace

// A window of another thread returns TRUE so the walk goes on. sent is set before the answer is
// checked, so a window that answers 0 still counts as reached.
BOOL CALLBACK sendToThreadWindows(HWND hwnd, LPARAM lParam) {
    auto& request = *reinterpret_cast<ThreadWindowsRequest*>(lParam);
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId())
        return TRUE;
    request.sent = true;
    LRESULT answer = request.message == NtControlMessage
                         ? sendControlMessage(hwnd, request.wParam, request.lParam)
                         : SendMessageW(hwnd, request.message, request.wParam, request.lParam);
    if (answer == 0)
        return TRUE;
    request.result = answer;
    return FALSE;
}

bool runIdle() {
    if (messageWaiting())
        return true;
    for (;;) {
        ThreadWindowsRequest request = sendToThread(NtControl::Idle, 0);
        if (!request.sent)
            return false;
        // A result of 0 means no window wanted more idle time; otherwise passes repeat until a
        // message is queued.
        if (request.result == 0 || messageWaiting())
            return true;
    }
}

bool pumpMessage(MSG& msg, int& exitCode) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) {
        exitCode = -1;
        return false;
    }
    if (got == 0) {
        // The cast goes through DWORD so that only the low 32 bits of the WM_QUIT code become the
        // exit code.
        exitCode = static_cast<int>(static_cast<DWORD>(msg.wParam));
        return false;
    }
    exitCode = 0;
    if (sendToThread(NtControl::PreTranslate, reinterpret_cast<LPARAM>(&msg)).result == 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

bool isIdleTrigger(const MSG& msg) {
    return msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE || msg.message == kCaretTimer;
}

int runMessageLoop(HWND mainWindow, int showCommand) {
    ShowWindow(mainWindow, showCommand);
    UpdateWindow(mainWindow);
    MSG msg{};
    int exitCode = 0;
    for (;;) {
        runIdle();
        do {
            if (mainWindow && !IsWindow(mainWindow))
                return 0;
            if (!pumpMessage(msg, exitCode))
                return exitCode;
        } while (!isIdleTrigger(msg));
    }
}

int runThreadMessageLoop() {
    MSG msg{};
    int exitCode = 0;
    for (;;) {
        if (!runIdle())
            return 0;
        do {
            if (!pumpMessage(msg, exitCode))
                return exitCode;
        } while (!isIdleTrigger(msg));
    }
}

void pumpMessagesFor(DWORD milliseconds) {
    DWORD start = GetTickCount();
    MSG msg{};
    int exitCode = 0;
    do {
        runIdle();
        if (!pumpMessage(msg, exitCode))
            return;
    } while (static_cast<std::int32_t>(GetTickCount() - start) < static_cast<std::int32_t>(milliseconds));
}

}  // namespace qv4

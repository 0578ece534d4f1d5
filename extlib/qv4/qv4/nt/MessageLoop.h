#pragma once
#include <windows.h>

namespace qv4 {

// A request sent to the top-level windows of the calling thread.
struct ThreadWindowsRequest {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // The first non-zero answer.
    LRESULT result = 0;
    // At least one window of the thread got the message.
    bool sent = false;
};

// EnumWindows callback (lParam: ThreadWindowsRequest*): sends the request to
// the window when it belongs to this thread; the first non-zero answer ends
// the enumeration.
BOOL CALLBACK sendToThreadWindows(HWND hwnd, LPARAM request);

// Idle passes until no window wants more or a message arrives; false when the
// thread has no top-level window.
bool runIdle();
// Fetches and dispatches one message, offering it for pre-translation first.
// False when the loop must end, with the exit code set.
bool pumpMessage(MSG& msg, int& exitCode);
// Mouse moves and the caret timer start an idle pass.
bool isIdleTrigger(const MSG& msg);

// The loop of the main window; returns the WM_QUIT code, -1 when fetching
// failed, or 0 once the main window is gone.
int runMessageLoop(HWND mainWindow, int showCommand);
// The same without a main window; returns 0 once the thread has no window.
int runThreadMessageLoop();
// Pumps messages for about `milliseconds` (checked between messages).
void pumpMessagesFor(DWORD milliseconds);

}  // namespace qv4

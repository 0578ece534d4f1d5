/*
 * Test helpers for window components, shared by one fixture. Recorder and OwnerRecorder add lines
 * to a shared EventLog for watched messages (WM_APP and above, plus NtControlMessage). A foreign
 * window class answers the control message with the global foreignControlAnswer and lists what
 * reaches it in foreignReceived. WindowTest resets those globals and empties the thread queue in
 * SetUp. TearDown destroys the windows it kept and empties the queue again while the log and the
 * owners still exist.
 */
#include "WindowTestSupport.h"

#include <cstdio>

#include "qv4/nt/NtControlMessage.h"

namespace qv4::test {

LRESULT foreignControlAnswer = 0;
std::vector<UINT> foreignReceived;

// Uppercase hex with no prefix, so WM_APP + 1 (0x8001) is logged as "8001".
std::string hex(UINT value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

bool isWatched(UINT message) { return message >= WM_APP || message == NtControlMessage; }

void Recorder::previewMessage(NtWindowMessage& message) {
    if (isWatched(message.message))
        m_log.add(m_name + " preview " + hex(message.message));
}

// Unwatched messages return before onHandle, so a Recorder's callback only ever sees watched
// codes.
void Recorder::handleMessage(NtWindowMessage& message) {
    if (!isWatched(message.message))
        return;
    m_log.add(m_name + " handle " + hex(message.message));
    if (onHandle)
        onHandle(message);
}

void Recorder::onWindowAttached(NtWindow window) {
    attachedWindows.push_back(window.hwnd());
    m_log.add(m_name + " attached");
}

void Recorder::onWindowDetached(NtWindow window) {
    detachedWindows.push_back(window.hwnd());
    m_log.add(m_name + " detached");
    if (onDetached)
        onDetached();
}

void OwnerRecorder::previewMessage(NtWindowMessage& message) {
    previewed.push_back(message.message);
    if (isWatched(message.message))
        m_log.add(m_name + " preview " + hex(message.message));
}

// Unlike Recorder, this records every code and runs onHandle for every message; only the log line
// is filtered.
void OwnerRecorder::handleMessage(NtWindowMessage& message) {
    handled.push_back(message.message);
    if (isWatched(message.message))
        m_log.add(m_name + " handle " + hex(message.message));
    if (onHandle)
        onHandle(message);
}

NtWinClassInfo& testClass() {
    static NtWinClassInfo info(L"qv4.test.window");
    if (!info.registered())
        info.registerClass();
    return info;
}

HWND makeTestWindow(INtWindowComponent* owner) {
    return testClass().createWindow(owner, 0, WS_OVERLAPPEDWINDOW, L"test", nullptr);
}

namespace {

// The control message is answered here without reaching DefWindowProcW, so a test sets
// foreignControlAnswer first.
LRESULT CALLBACK foreignProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (isWatched(message))
        foreignReceived.push_back(message);
    if (message == NtControlMessage)
        return foreignControlAnswer;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

HWND makeForeignWindow() {
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = foreignProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"qv4.test.foreign";
        return RegisterClassW(&wc);
    }();
    return CreateWindowExW(0, MAKEINTATOM(atom), L"foreign", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

void drainMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void WindowTest::SetUp() {
    foreignControlAnswer = 0;
    foreignReceived.clear();
    drainMessages();
}

// IsWindow skips windows the test already destroyed. The drain then delivers messages queued by
// the destruction while the recorders can still log them.
void WindowTest::TearDown() {
    for (HWND hwnd : m_windows) {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
    drainMessages();
}

// EXPECT rather than ASSERT, so a null handle is still kept and returned. The IsWindow check in
// TearDown passes over it.
HWND WindowTest::keep(HWND hwnd) {
    EXPECT_TRUE(hwnd);
    m_windows.push_back(hwnd);
    return hwnd;
}

// Owners are kept behind unique_ptr so the returned reference stays valid as the vector grows.
OwnerRecorder& WindowTest::owner(const char* name) {
    return *m_owners.emplace_back(std::make_unique<OwnerRecorder>(name, log));
}

}  // namespace qv4::test

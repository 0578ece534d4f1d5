/*
 * Implements the hidden host window, message pumping that gives up after about two seconds, and a
 * key held down through injected input. HeldKey's constructor and destructor each wait until the
 * asynchronous key state agrees with the injected event.
 */
#include "BrowserTestSupport.h"

namespace qv4::test {

HostWindow::HostWindow(int width, int height)
    : m_hwnd(CreateWindowExW(0, L"STATIC", L"browser host", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr))
{
}

HostWindow::~HostWindow()
{
    destroy();
}

RECT HostWindow::clientRect() const
{
    RECT rect{};
    GetClientRect(m_hwnd, &rect);
    return rect;
}

void HostWindow::destroy()
{
    // The IsWindow check lets destroy() run twice, once from a test and again from the destructor,
    // or after the window was already destroyed some other way.
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
}

void pumpPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool pumpUntil(const std::function<bool()>& done)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction keeps the elapsed time right even if the tick count wraps between
        // start and now.
        if (GetTickCount() - start > 2000)
            return false;
        pumpPending();
        Sleep(5);
    }
    return true;
}

namespace {

void sendKey(BYTE key, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

} // namespace

HeldKey::HeldKey(BYTE key) : m_key(key)
{
    sendKey(key, 0);
    // A negative state means the high bit is set, that is, the key is down.
    pumpUntil([key] { return GetAsyncKeyState(key) < 0; });
}

HeldKey::~HeldKey()
{
    sendKey(m_key, KEYEVENTF_KEYUP);
    pumpUntil([this] { return GetAsyncKeyState(m_key) >= 0; });
}

} // namespace qv4::test

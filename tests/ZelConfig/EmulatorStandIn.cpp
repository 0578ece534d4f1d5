/*
 * Creates a window of the emulator connection's window class on a thread of its own and pumps that
 * thread's messages until the window is destroyed. The constructor waits until the thread has
 * tried to create the window. The destructor posts WM_CLOSE, which the default procedure turns
 * into WM_DESTROY and so PostQuitMessage, then joins the thread.
 */
#include "EmulatorStandIn.h"

#include "ZelHost/ModbusWndConnection.h"

namespace {

LRESULT CALLBACK standInProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

EmulatorStandIn::EmulatorStandIn()
{
    // A manual-reset event that starts unset; run sets it whether or not the window was made, and
    // the constructor waits at most ten seconds for it.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = std::thread([this, ready] { run(ready); });
    WaitForSingleObject(ready, 10000);
    CloseHandle(ready);
}

EmulatorStandIn::~EmulatorStandIn()
{
    if (m_window)
        PostMessageW(m_window, WM_CLOSE, 0, 0);
    m_thread.join();
}

void EmulatorStandIn::run(HANDLE ready)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = standInProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = win32::ModbusWndConnection::kWindowClass;
    RegisterClassW(&windowClass); // already registered by an earlier stand-in: fine
    m_window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    SetEvent(ready);
    // Without a window nothing could ever post the quit message, so the thread returns at once and
    // the destructor's join does not block.
    if (!m_window)
        return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
}

// Waits for a program's window or closes it the way a user does, for the
// scripts that start the programs (scripts/run), and holds a wine prefix's
// desktop for a test run (scripts/test).
//
//   ZelWindow wait CLASS SECONDS
//     exit code 0 once a top-level window of the class exists, 1 when none
//     came within SECONDS.
//   ZelWindow close CLASS [SECONDS]
//     after SECONDS (default 0), sends the window of the class the close
//     button's command, so that the program takes its normal way out; exit
//     code 1 when there is no such window.
//   ZelWindow hold CLASS
//     keeps a hidden window of the class, answering its messages, until the
//     process is ended; exit code 1 when the window cannot be made.
#include <windows.h>

#include <cwchar>
#include <cwctype>

namespace {

constexpr DWORD kPollMs = 100;

int usage()
{
    std::fwprintf(stderr, L"usage: ZelWindow wait CLASS SECONDS | ZelWindow close CLASS [SECONDS] | ZelWindow hold CLASS\n");
    return 2;
}

// Whole seconds as decimal digits; false for any other text.
bool parseSeconds(const wchar_t* text, unsigned long& seconds)
{
    wchar_t* end = nullptr;
    seconds = std::wcstoul(text, &end, 10);
    return std::iswdigit(*text) && *end == L'\0';
}

int waitForWindow(const wchar_t* windowClass, unsigned long seconds)
{
    const ULONGLONG deadline = GetTickCount64() + seconds * 1000ULL;
    while (!FindWindowW(windowClass, nullptr)) {
        if (GetTickCount64() >= deadline) {
            std::fwprintf(stderr, L"ZelWindow: no window of class %ls within %lu s\n", windowClass, seconds);
            return 1;
        }
        Sleep(kPollMs);
    }
    return 0;
}

int closeWindow(const wchar_t* windowClass, unsigned long afterSeconds)
{
    Sleep(afterSeconds * 1000);
    const HWND window = FindWindowW(windowClass, nullptr);
    if (!window) {
        std::fwprintf(stderr, L"ZelWindow: no window of class %ls\n", windowClass);
        return 1;
    }
    // The close button sends this command; the window's default handling
    // turns it into WM_CLOSE.
    return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
}

int holdWindow(const wchar_t* windowClass)
{
    WNDCLASSW windowClassInfo{};
    windowClassInfo.lpfnWndProc = DefWindowProcW;
    windowClassInfo.hInstance = GetModuleHandleW(nullptr);
    windowClassInfo.lpszClassName = windowClass;
    // A top-level window, so that wait finds it; never shown.
    if (!RegisterClassW(&windowClassInfo)
        || !CreateWindowExW(0, windowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                            windowClassInfo.hInstance, nullptr)) {
        std::fwprintf(stderr, L"ZelWindow: cannot make a window of class %ls\n", windowClass);
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    unsigned long seconds = 0;
    if (argc == 4 && std::wcscmp(argv[1], L"wait") == 0 && parseSeconds(argv[3], seconds))
        return waitForWindow(argv[2], seconds);
    if ((argc == 3 || (argc == 4 && parseSeconds(argv[3], seconds))) && std::wcscmp(argv[1], L"close") == 0)
        return closeWindow(argv[2], seconds);
    if (argc == 3 && std::wcscmp(argv[1], L"hold") == 0)
        return holdWindow(argv[2]);
    return usage();
}

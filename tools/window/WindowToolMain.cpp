// Waits for a program's window or closes it the way a user does, for the
// scripts that start the programs (scripts/run).
//
//   ZelWindow wait CLASS SECONDS
//     exit code 0 once a top-level window of the class exists, 1 when none
//     came within SECONDS.
//   ZelWindow close CLASS
//     sends the window the close button's command, so that the program
//     takes its normal way out; exit code 1 when there is no such window.
#include <windows.h>

#include <cwchar>
#include <cwctype>

namespace {

constexpr DWORD kPollMs = 100;

int usage()
{
    std::fwprintf(stderr, L"usage: ZelWindow wait CLASS SECONDS | ZelWindow close CLASS\n");
    return 2;
}

int waitForWindow(const wchar_t* windowClass, const wchar_t* secondsText)
{
    wchar_t* end = nullptr;
    const unsigned long seconds = std::wcstoul(secondsText, &end, 10);
    if (end == secondsText || *end != L'\0' || !std::iswdigit(*secondsText))
        return usage();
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

int closeWindow(const wchar_t* windowClass)
{
    const HWND window = FindWindowW(windowClass, nullptr);
    if (!window) {
        std::fwprintf(stderr, L"ZelWindow: no window of class %ls\n", windowClass);
        return 1;
    }
    // The close button sends this command; the window's default handling
    // turns it into WM_CLOSE.
    return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 4 && std::wcscmp(argv[1], L"wait") == 0)
        return waitForWindow(argv[2], argv[3]);
    if (argc == 3 && std::wcscmp(argv[1], L"close") == 0)
        return closeWindow(argv[2]);
    return usage();
}

/*
 * Starts the emulator program as a child process and finds its window by class and process id, or
 * puts a window of the same class on a private thread in the test process. The fake window's
 * procedure handles three private messages. A posted byte is appended to a received list, a byte
 * request pops the next scripted answer, and a hang message blocks the window thread for a given
 * time. The test thread and the window thread share the answer and received lists under one mutex,
 * and the hanging flag through an atomic.
 */
#include "EmulatorTestWindows.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "ZelHost/ModbusWndConnection.h"

namespace {

// The private messages the fake window handles: the written byte travels in lParam, the read
// answer is the procedure's return value, and the hang length in milliseconds travels in wParam.
constexpr UINT kWriteByte = WM_APP + 0x51;
constexpr UINT kReadByte = WM_APP + 0x52;
constexpr UINT kHang = WM_APP + 0x53;

// The build puts the emulator into <build>\tools and the tests into
// <build>\tests.
std::wstring emulatorPath()
{
    wchar_t self[MAX_PATH];
    // With a null module this gives the test executable's own path; cutting at the last backslash
    // leaves its folder, so <build>\tests\x.exe becomes <build>\tests, and the relative tail then
    // leads to <build>\tools.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L'\\'));
    return path + L"\\..\\tools\\ZelEmulator.exe";
}

} // namespace

EmulatorProcess::EmulatorProcess()
{
    // Quoted so that a build path with spaces stays one program name; CreateProcessW may write
    // into this buffer, which is why a modifiable string is passed through data().
    std::wstring commandLine = L"\"" + emulatorPath() + L"\"";
    // Hidden: under wine without a window manager, closing a shown window
    // waits two seconds for it to be withdrawn.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    // When the process cannot start, every member stays null, so hasWindow() is false and close()
    // does nothing.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return;
    m_process = process.hProcess;
    m_thread = process.hThread;
    m_processId = process.dwProcessId;
    // The window comes late on a busy machine; the wait ends when it is
    // there or the program has ended.
    const ULONGLONG giveUpAt = GetTickCount64() + 120000;
    // Polls every 25 ms for up to 120 s, and stops early once the process has ended, because a
    // zero-timeout wait returns WAIT_TIMEOUT only while it runs.
    while (!m_window && GetTickCount64() < giveUpAt && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        HWND found = nullptr;
        // Passing the last found handle walks through every top-level window of the class;
        // comparing process ids skips a fake window of the same class in this process or another
        // emulator's window.
        while ((found = FindWindowExW(nullptr, found, win32::ModbusWndConnection::kWindowClass, nullptr))) {
            DWORD pid = 0;
            GetWindowThreadProcessId(found, &pid);
            if (pid == m_processId) {
                m_window = found;
                break;
            }
        }
        if (!m_window)
            Sleep(25);
    }
}

EmulatorProcess::~EmulatorProcess()
{
    close();
}

void EmulatorProcess::close()
{
    // close() can be called again: m_process is cleared at the end, so the destructor after an
    // explicit close does nothing.
    if (!m_process)
        return;
    HWND window = static_cast<HWND>(m_window);
    // Sent rather than posted: a connection polling the emulator keeps its
    // thread busy with sent messages, which go before posted ones.
    if (window)
        SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    // The emulator keeps nothing; its window is what the tests wait for, and
    // a process end under wine takes a while.
    TerminateProcess(m_process, 0);
    WaitForSingleObject(m_process, 5000);
    CloseHandle(m_thread);
    CloseHandle(m_process);
    m_process = nullptr;
    m_window = nullptr;
}

struct FakeEmulatorWindow::Impl
{
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Messages sent during CreateWindowExW arrive before the Impl pointer is stored in the
        // user data, so they find null and go to the default procedure.
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case kWriteByte: {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->received.push_back(static_cast<std::uint8_t>(lParam));
            return 0;
        }
        case kReadByte: {
            std::lock_guard<std::mutex> lock(self->mutex);
            if (self->answers.empty())
                return 0;
            const std::intptr_t answer = self->answers.front();
            self->answers.pop_front();
            return answer;
        }
        case kHang:
            // Set before sleeping so that hang() on the test thread can return as soon as this
            // thread is busy.
            self->hanging = true;
            Sleep(static_cast<DWORD>(wParam));
            self->hanging = false;
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    // Runs on the window's own thread, because a window's messages are dispatched by the thread
    // that created it; the promise gets the window, or null when creation failed, in both cases
    // before any message loop starts.
    void run(std::promise<HWND>& created)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = win32::ModbusWndConnection::kWindowClass;
        // A second registration of the same class fails, and the window is still created from the
        // class already there.
        RegisterClassW(&wc); // an earlier window may have registered it
        HWND w = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        if (w)
            SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        created.set_value(w);
        if (!w)
            return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
    }

    std::thread thread;
    // Lets the destructor post WM_QUIT to the thread itself rather than to a window.
    DWORD threadId = 0;
    HWND window = nullptr;
    mutable std::mutex mutex;
    std::deque<std::intptr_t> answers;
    std::vector<std::uint8_t> received;
    std::atomic<bool> hanging{false};
};

FakeEmulatorWindow::FakeEmulatorWindow() : m_impl(std::make_unique<Impl>())
{
    std::promise<HWND> created;
    std::future<HWND> window = created.get_future();
    // created is captured by reference; this depends on window.get() below blocking until run()
    // has set the value.
    m_impl->thread = std::thread([this, &created] {
        m_impl->threadId = GetCurrentThreadId();
        m_impl->run(created);
    });
    m_impl->window = window.get();
}

FakeEmulatorWindow::~FakeEmulatorWindow()
{
    // When creation failed, run() has already returned and only the join is needed.
    if (m_impl->window) {
        // Windows are destroyed by their own thread.
        PostMessageW(m_impl->window, WM_CLOSE, 0, 0);
        // WM_CLOSE reaches DefWindowProcW, which destroys the window on its own thread; WM_QUIT
        // then makes GetMessageW return 0 so the loop ends and join returns.
        PostThreadMessageW(m_impl->threadId, WM_QUIT, 0, 0);
    }
    m_impl->thread.join();
}

bool FakeEmulatorWindow::exists() const
{
    return m_impl->window != nullptr;
}

void FakeEmulatorWindow::queueAnswers(const std::vector<std::intptr_t>& answers)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Appends, so answers queued in several calls are handed out in the order of the calls.
    m_impl->answers.insert(m_impl->answers.end(), answers.begin(), answers.end());
}

std::size_t FakeEmulatorWindow::answersLeft() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->answers.size();
}

std::vector<std::uint8_t> FakeEmulatorWindow::received() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // A copy made under the lock, so the caller reads it without racing the window thread.
    return m_impl->received;
}

void FakeEmulatorWindow::hang(int ms)
{
    // Posted, not sent, so this thread does not wait through the hang; the spin ends once the
    // window thread has set the flag, leaving the window busy for nearly ms.
    PostMessageW(m_impl->window, kHang, static_cast<WPARAM>(ms), 0);
    while (!m_impl->hanging)
        Sleep(1);
}

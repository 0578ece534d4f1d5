// The emulator program exchanges a request and its reply with a client over
// window messages, one byte per message, as the device host's emulator
// transport does.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "SimTestFrames.h"
#include "ZelHost/RxBuffer.h"
#include "tools/simulator/DeviceFixture.h"

namespace {

const wchar_t kWindowClass[] = L"{40EAC644-2F4D-40A1-9D95-4FE28D72247F}";
constexpr UINT kWriteByte = WM_APP + 0x51;
constexpr UINT kReadByte = WM_APP + 0x52;
constexpr std::uint8_t kEmulatorAddress = 87;

// The build puts the emulator into <build>\tools and this test into
// <build>\tests.
std::wstring emulatorPath()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L'\\'));
    return path + L"\\..\\tools\\ZelEmulator.exe";
}

// Starts the emulator and finds its window; closes it at the end.
class EmulatorProcess
{
public:
    EmulatorProcess()
    {
        std::wstring commandLine = L"\"" + emulatorPath() + L"\"";
        // Hidden: a window shown under wine without a window manager makes
        // the first start in a new prefix and every close slow.
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &m_process))
            return;
        // A first start in a new wine prefix can take many seconds.
        for (int i = 0; i < 600 && !m_window; ++i) {
            HWND found = FindWindowW(kWindowClass, nullptr);
            DWORD pid = 0;
            if (found)
                GetWindowThreadProcessId(found, &pid);
            if (found && pid == m_process.dwProcessId)
                m_window = found;
            else
                Sleep(50);
        }
    }
    ~EmulatorProcess()
    {
        if (!m_process.hProcess)
            return;
        if (m_window)
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(m_process.hProcess, 5000) != WAIT_OBJECT_0)
            TerminateProcess(m_process.hProcess, 1);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }

    HWND window() const { return m_window; }

private:
    PROCESS_INFORMATION m_process{};
    HWND m_window = nullptr;
};

TEST(Emulator, AnswersAHeaderReadOverWindowMessages)
{
    EmulatorProcess emulator;
    const std::wstring path = emulatorPath();
    ASSERT_NE(emulator.window(), nullptr) << "no emulator window; path " << std::string(path.begin(), path.end());

    EXPECT_EQ(SendMessageW(emulator.window(), kReadByte, 0, 0), 0) << "nothing to read before a request";
    for (std::uint8_t b : rtuRequest(kEmulatorAddress, readHoldingPdu(2000, 14)))
        ASSERT_TRUE(PostMessageW(emulator.window(), kWriteByte, 0, b));

    RxBuffer received;
    ByteCursor frame;
    for (int i = 0; i < 400 && frame.empty(); ++i) {
        const LRESULT r = SendMessageW(emulator.window(), kReadByte, 0, 0);
        if (r >= 0x100 && r <= 0x1FF)
            received.push(static_cast<std::uint8_t>(r));
        else
            Sleep(5);
        frame = received.takeRtuFrame(true);
    }
    const Bytes expected =
        rtuReply(kEmulatorAddress, readReplyPdu(DeviceFixture::blocks(kEmulatorAddress, 'c', 'E').at(2000)));
    EXPECT_EQ(Bytes(frame.cur, frame.end), expected);
    EXPECT_EQ(SendMessageW(emulator.window(), kReadByte, 0, 0), 0) << "nothing left after the reply";
}

} // namespace

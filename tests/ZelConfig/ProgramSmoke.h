// Starts one of the real programs in the test prefix, waits for its main
// window, closes it and checks what it left in the data root: the
// configuration file, which a program that changed nothing leaves as it was,
// and the start and exit lines of its application log. Used by the configurator's and the monitor's tests.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "ZelConfig/ScratchFolder.h"

struct ProgramUnderTest {
    const wchar_t* file;      // in ZEL_PROGRAM_DIR
    const wchar_t* caption;   // of its main window
    const char* applicationId;
    const char* logName;      // in the program's logs folder
};

// The process's top-level window of that class; null when it has none.
inline HWND findWindowOf(const wchar_t* windowClass, DWORD processId)
{
    for (HWND window = FindWindowW(windowClass, nullptr); window;
         window = FindWindowExW(nullptr, window, windowClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId)
            return window;
    }
    return nullptr;
}

inline HWND findMainWindowOf(DWORD processId)
{
    return findWindowOf(L"Tolvek.ZEL.Main", processId);
}

inline std::filesystem::path programFolder()
{
    const char* programDir = std::getenv("ZEL_PROGRAM_DIR");
    return programDir ? std::filesystem::path(programDir) : std::filesystem::path();
}

// Starts the program file of ZEL_PROGRAM_DIR in that folder; false when it
// could not be started.
inline bool startProgram(const wchar_t* file, PROCESS_INFORMATION& process)
{
    process = {};
    const std::filesystem::path folder = programFolder();
    std::wstring commandLine = L"\"" + (folder / file).wstring() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.wstring().c_str(),
                          &startup, &process);
}

// A value of the prefix's registry (under HKEY_CURRENT_USER), which every
// program in the prefix reads as it starts, set while the object lives.
class RegistryValueOverride
{
public:
    RegistryValueOverride(const wchar_t* key, const wchar_t* name, DWORD type, const std::wstring& value)
        : m_key(key), m_name(name), m_type(type), m_before(read())
    {
        write(value);
    }
    ~RegistryValueOverride()
    {
        if (m_before)
            write(*m_before);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, m_key, m_name);
    }
    RegistryValueOverride(const RegistryValueOverride&) = delete;
    RegistryValueOverride& operator=(const RegistryValueOverride&) = delete;

private:
    std::optional<std::wstring> read() const
    {
        wchar_t value[MAX_PATH] = {};
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, m_key, m_name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                         value, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(value);
    }
    void write(const std::wstring& value) const
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, m_key, m_name, m_type, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    const wchar_t* m_key;
    const wchar_t* m_name;
    DWORD m_type;
    std::optional<std::wstring> m_before;
};

// Points the profile's local application-data folder of the prefix, which
// every program in it shares, at another folder while it lives.
class LocalAppDataRedirect
{
public:
    explicit LocalAppDataRedirect(const std::wstring& folder)
        : m_userShellFolder(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                            L"Local AppData", REG_EXPAND_SZ, folder),
          m_shellFolder(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", L"Local AppData",
                        REG_SZ, folder)
    {
    }

private:
    RegistryValueOverride m_userShellFolder;
    RegistryValueOverride m_shellFolder;
};

// Starts the program, waits for its main window, checks its caption, closes
// it and waits for it to end; exitCode receives its exit code.
inline void runAndCloseProgram(const ProgramUnderTest& program, DWORD& exitCode)
{
    exitCode = 99;
    const std::filesystem::path folder = programFolder();
    ASSERT_FALSE(folder.empty()) << "ZEL_PROGRAM_DIR is not set";
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "UI" / "main.html"));

    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(startProgram(program.file, process));

    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        window = findMainWindowOf(process.dwProcessId);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(window) << "no main window within 30 s";
    if (window) {
        // The caption says while the configuration loads, then the
        // program's name.
        wchar_t caption[64] = {};
        for (int i = 0; i < 300; ++i) {
            GetWindowTextW(window, caption, 64);
            if (std::wstring(caption) == program.caption)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_STREQ(caption, program.caption);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the program did not end within 30 s of WM_CLOSE";
}

inline void runProgramSmokeTest(const ProgramUnderTest& program)
{
    wchar_t appData[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_LOCAL_APPDATA, FALSE));
    const std::filesystem::path root = std::filesystem::path(appData) / "Tolvek" / "Zel";
    std::filesystem::create_directories(root);
    // One connection to a closed port on this machine, so that nothing goes
    // further, and a device on it.
    const std::filesystem::path config = root / "zel.default.config";
    const std::string configured =
        "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41091\nendpoints = [17]\n";
    writeBytes(config, configured);
    const std::filesystem::path logFile = root / program.applicationId / "logs" / program.logName;
    const std::size_t logBefore = readBytes(logFile).size();

    DWORD exitCode = 99;
    runAndCloseProgram(program, exitCode);
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(exitCode, 0u);

    // Nothing was changed in the program: the file is left as it was.
    EXPECT_EQ(readBytes(config), configured);

    const std::string log = readBytes(logFile).substr(logBefore);
    const std::size_t started = log.find(std::string(" ") + program.applicationId + " started\r\nApplication built on ");
    const std::size_t loaded = log.find("Loading configuration succeeded\r\n");
    const std::size_t exited = log.find(" App exit with code 0\r\n\r\n");
    EXPECT_NE(started, std::string::npos) << log;
    EXPECT_NE(loaded, std::string::npos) << log;
    EXPECT_NE(exited, std::string::npos) << log;
    EXPECT_LT(started, loaded);
    EXPECT_LT(loaded, exited);
}

// Starts one of the real programs in the test prefix, waits for its main
// window, closes it and checks what it left in the data root: the
// configuration file written on close and the start and exit lines of its
// application log. Used by the configurator's and the monitor's tests.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ZelConfig/ScratchFolder.h"

struct ProgramUnderTest {
    const wchar_t* file;      // in ZEL_PROGRAM_DIR
    const wchar_t* caption;   // of its main window
    const char* applicationId;
    const char* logName;      // in the program's logs folder
};

inline HWND findMainWindowOf(DWORD processId)
{
    for (HWND window = FindWindowW(L"Tolvek.ZEL.Main", nullptr); window;
         window = FindWindowExW(nullptr, window, L"Tolvek.ZEL.Main", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId)
            return window;
    }
    return nullptr;
}

inline std::filesystem::path programFolder()
{
    const char* programDir = std::getenv("ZEL_PROGRAM_DIR");
    return programDir ? std::filesystem::path(programDir) : std::filesystem::path();
}

// Starts the program, waits for its main window, checks its caption, closes
// it and waits for it to end; exitCode receives its exit code.
inline void runAndCloseProgram(const ProgramUnderTest& program, DWORD& exitCode)
{
    exitCode = 99;
    const std::filesystem::path folder = programFolder();
    ASSERT_FALSE(folder.empty()) << "ZEL_PROGRAM_DIR is not set";
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "UI" / "main.html"));

    std::wstring commandLine = L"\"" + (folder / program.file).wstring() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.wstring().c_str(), &startup, &process));

    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        window = findMainWindowOf(process.dwProcessId);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(window) << "no main window within 30 s";
    if (window) {
        wchar_t caption[64] = {};
        GetWindowTextW(window, caption, 64);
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
    writeBytes(config, "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41091\nendpoints = [17]\n");
    const std::filesystem::path logFile = root / program.applicationId / "logs" / program.logName;
    const std::size_t logBefore = readBytes(logFile).size();

    DWORD exitCode = 99;
    runAndCloseProgram(program, exitCode);
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(exitCode, 0u);

    // The window wrote the configuration when it closed.
    const std::string written = readBytes(config);
    EXPECT_NE(written.find("[Peer1]\n\taddress = \"127.0.0.1\"\n\tendpoints = [17]\n\tport = 41091\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("\"UI.style\" = \"main.css\""), std::string::npos) << written;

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

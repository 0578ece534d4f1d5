// The configurator and the monitor open on one profile, each user changing
// a connection of their own on the connection page, then both windows closed
// at the same moment: whichever program saves last, the file keeps both
// changes. The programs run whole, start to exit, on the stand-in browser
// (tools/usersession), as two processes that meet each other's file handles.
#include "ProgramSmoke.h"

#include <cstdio>
#include <string>
#include <vector>

#include "StartupTestSupport.h"
#include "ZelConfig/ConfigurationText.h"

namespace {

constexpr int kRuns = 20;
// Serial connections on ports that are not there: nothing answers, and
// nothing waits for an answer when the programs end.
const std::string kPorts[2] = {"COM91", "COM92"};

struct Session {
    const wchar_t* file;
    std::int32_t connectionId; // the connection its user changes
    std::uint8_t address;      // the device the user adds there
    PROCESS_INFORMATION process = {};
    HWND user = nullptr;
};

LRESULT ask(HWND user, const std::wstring& command)
{
    COPYDATASTRUCT data = {};
    data.cbData = static_cast<DWORD>(command.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(command.data());
    return SendMessageW(user, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

bool userWindowCame(Session& session)
{
    return waitFor([&] { return (session.user = findWindowOf(L"Tolvek.ZEL.TestUser", session.process.dwProcessId)); },
                   30000);
}

// The user adds a device on the connection page.
bool addDevice(const Session& session)
{
    const std::wstring id = std::to_wstring(session.connectionId);
    // The first page shows once the window's timer ran.
    return waitFor([&] { return ask(session.user, L"follow connect.html?editConn" + id) == 1; }) &&
           ask(session.user, L"set add_dev_id " + std::to_wstring(session.address)) == 1 &&
           ask(session.user, L"follow @addDevice") == 1;
}

// The device is listed on its connection, as the user then sees it.
bool listsTheDevice(const Session& session)
{
    return waitFor([&] {
        return ask(session.user, L"lists " + std::to_wstring(session.connectionId) + L" " +
                                     std::to_wstring(session.address)) == 1;
    });
}

// Waits for the program to end; one that does not end in time is ended.
bool endedWithin(Session& session, DWORD ms)
{
    if (!session.process.hProcess)
        return true;
    const bool ended = WaitForSingleObject(session.process.hProcess, ms) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(session.process.hProcess, 99);
    CloseHandle(session.process.hThread);
    CloseHandle(session.process.hProcess);
    session.process = {};
    return ended;
}

bool startBoth(Session (&sessions)[2])
{
    for (Session& session : sessions) {
        if (!startProgram(session.file, session.process))
            return false;
    }
    for (Session& session : sessions) {
        if (!userWindowCame(session))
            return false;
    }
    return true;
}

std::vector<std::uint8_t> devicesAt(const ConfigurationList& list, const std::string& port)
{
    for (const ConfiguredConnection& connection : list.connections) {
        if (connection.peer == PeerDescriptor{"RTU", port, 0, 9600})
            return connection.devices;
    }
    return {};
}

std::string initialFile()
{
    std::string text;
    for (int i = 0; i < 2; ++i)
        text += "[Peer" + std::to_string(i + 1) + "]\ntype = \"RTU\"\naddress = \"" + kPorts[i] + "\"\nspeed = 9600\n";
    return text;
}

TEST(TwoProgramsOneProfile, ClosedAtTheSameMomentTheyKeepTheChangesOfBoth)
{
    ScratchFolder profile;
    const std::filesystem::path root = profile.path() / "Tolvek" / "Zel";
    std::filesystem::create_directories(root);
    const std::filesystem::path config = root / "zel.default.config";
    LocalAppDataRedirect redirect(profile.wide());
    // Without a window manager on the test display, wine waits 2 s for one
    // at every window's end; its own windows need none.
    const RegistryValueOverride unmanaged(L"Software\\Wine\\X11 Driver", L"Managed", REG_SZ, L"N");

    int kept[2] = {0, 0};
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        writeBytes(config, initialFile());
        Session sessions[2] = {{L"ZelUserSession.exe", 1, 18}, {L"ZelUserSessionMonitor.exe", 2, 19}};
        if (!startBoth(sessions)) {
            for (Session& session : sessions)
                endedWithin(session, 0);
            FAIL() << "a program did not start, or showed no window within 30 s";
        }
        for (const Session& session : sessions)
            EXPECT_TRUE(addDevice(session));
        for (const Session& session : sessions)
            EXPECT_TRUE(listsTheDevice(session));

        // One right after the other, the configurator first in every other
        // run.
        const int first = run % 2;
        HWND windows[2];
        for (int i = 0; i < 2; ++i)
            windows[i] = findMainWindowOf(sessions[(first + i) % 2].process.dwProcessId);
        for (const HWND window : windows)
            PostMessageW(window, WM_CLOSE, 0, 0);
        for (Session& session : sessions)
            ASSERT_TRUE(endedWithin(session, 30000)) << "a program did not end within 30 s of WM_CLOSE";

        const ConfigurationReading file = readConfigurationText(readBytes(config));
        const bool both = devicesAt(file.list, kPorts[0]) == std::vector<std::uint8_t>{18} &&
                          devicesAt(file.list, kPorts[1]) == std::vector<std::uint8_t>{19};
        EXPECT_TRUE(both) << readBytes(config);
        kept[first] += both ? 1 : 0;
    }
    std::printf("both changes kept: %d of %d with the configurator closed first, %d of %d with the monitor first\n",
                kept[0], kRuns / 2, kept[1], kRuns / 2);
    EXPECT_FALSE(std::filesystem::exists(root / "zel.default.config.bad"));
}

} // namespace

// The configurator and the monitor open on one profile, each user changing
// a connection on the connection page (their own, or the same one), then
// both windows closed at the same moment: whichever program saves last, the
// file keeps both changes. The programs run whole, start to exit, on the stand-in browser
// (tools/usersession), as two processes that meet each other's file handles.
#include "ProgramSmoke.h"

#include <algorithm>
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

// One profile for the programs of a test, with the configuration file.
class OneProfile : public ::testing::Test
{
protected:
    OneProfile() { std::filesystem::create_directories(m_root); }

    // Both programs start on the file, their users each add a device, and
    // both windows are closed one right after the other, first the
    // configurator or first the monitor. The file as the programs left it.
    ConfigurationList run(Session (&sessions)[2], bool configuratorFirst)
    {
        writeBytes(m_config, initialFile());
        if (!startBoth(sessions)) {
            for (Session& session : sessions)
                endedWithin(session, 0);
            ADD_FAILURE() << "a program did not start, or showed no window within 30 s";
            return {};
        }
        for (const Session& session : sessions)
            EXPECT_TRUE(addDevice(session));
        for (const Session& session : sessions)
            EXPECT_TRUE(listsTheDevice(session));

        const int first = configuratorFirst ? 0 : 1;
        HWND windows[2];
        for (int i = 0; i < 2; ++i)
            windows[i] = findMainWindowOf(sessions[(first + i) % 2].process.dwProcessId);
        for (const HWND window : windows)
            PostMessageW(window, WM_CLOSE, 0, 0);
        for (Session& session : sessions)
            EXPECT_TRUE(endedWithin(session, 30000)) << "a program did not end within 30 s of WM_CLOSE";
        return readConfigurationText(readBytes(m_config)).list;
    }

    std::string file() const { return readBytes(m_config); }
    bool keptACopy() const { return std::filesystem::exists(m_root / "zel.default.config.bad"); }

private:
    ScratchFolder m_profile;
    std::filesystem::path m_root = m_profile.path() / "Tolvek" / "Zel";
    std::filesystem::path m_config = m_root / "zel.default.config";
    LocalAppDataRedirect m_redirect{m_profile.wide()};
    // Without a window manager on the test display, wine waits 2 s for one
    // at every window's end; its own windows need none.
    RegistryValueOverride m_unmanaged{L"Software\\Wine\\X11 Driver", L"Managed", REG_SZ, L"N"};
};

TEST_F(OneProfile, ClosedAtTheSameMomentTheyKeepTheChangesOfBoth)
{
    int kept[2] = {0, 0};
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        Session sessions[2] = {{L"ZelUserSession.exe", 1, 18}, {L"ZelUserSessionMonitor.exe", 2, 19}};
        const bool configuratorFirst = run % 2 == 0;
        const ConfigurationList list = this->run(sessions, configuratorFirst);
        const bool both = devicesAt(list, kPorts[0]) == std::vector<std::uint8_t>{18} &&
                          devicesAt(list, kPorts[1]) == std::vector<std::uint8_t>{19};
        EXPECT_TRUE(both) << file();
        kept[configuratorFirst ? 0 : 1] += both ? 1 : 0;
    }
    std::printf("both changes kept: %d of %d with the configurator closed first, %d of %d with the monitor first\n",
                kept[0], kRuns / 2, kept[1], kRuns / 2);
    EXPECT_FALSE(keptACopy());
}

// Both users add a device to the same connection: the file keeps both
// devices, whichever program saves last.
TEST_F(OneProfile, BothAddingADeviceToOneConnectionKeepBothDevices)
{
    constexpr int kSameConnectionRuns = 6;
    int kept = 0;
    for (int run = 0; run < kSameConnectionRuns; ++run) {
        SCOPED_TRACE(run);
        Session sessions[2] = {{L"ZelUserSession.exe", 1, 18}, {L"ZelUserSessionMonitor.exe", 1, 19}};
        const ConfigurationList list = this->run(sessions, run % 2 == 0);
        std::vector<std::uint8_t> devices = devicesAt(list, kPorts[0]);
        std::sort(devices.begin(), devices.end());
        const bool both = devices == std::vector<std::uint8_t>{18, 19} && devicesAt(list, kPorts[1]).empty();
        EXPECT_TRUE(both) << file();
        kept += both ? 1 : 0;
    }
    std::printf("both devices kept on one connection: %d of %d runs\n", kept, kSameConnectionRuns);
}

} // namespace

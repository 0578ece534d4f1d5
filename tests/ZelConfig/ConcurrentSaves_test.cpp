// Two programs saving one configuration file over and over while a third
// reads it: the real savers (tools/configsaver) run as processes of their
// own, so that they meet each other's file handles as the configurator and
// the monitor do.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "ZelConfig/ConfigurationText.h"
#include "qv4/core/SharedFile.h"
#include "qv4/core/StringRef.h"
#include "tools/configsaver/SaverDevices.h"

namespace {

constexpr int kSaveForMs = 3000;

// The build puts the saver into <build>\tools and the tests into <build>\tests.
std::wstring saverPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L'\\'));
    return path + L"\\..\\tools\\ZelConfigSaver.exe";
}

struct Saver {
    const wchar_t* name;
    int firstPort;
    HANDLE process = nullptr;
};

bool start(Saver& saver, const std::wstring& config, const std::wstring& result)
{
    std::wstring commandLine = L"\"" + saverPath() + L"\" \"" + config + L"\" " + saver.name + L" " +
                               std::to_wstring(saver.firstPort) + L" " + std::to_wstring(kSaveForMs) + L" \"" +
                               result + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    saver.process = process.hProcess;
    return true;
}

std::vector<PeerDescriptor> peersOf(const Saver& saver)
{
    std::vector<PeerDescriptor> peers;
    for (int i = 0; i < kSaverConnections; ++i)
        peers.push_back({"TCP", "127.0.0.1", saver.firstPort + i, 0});
    return peers;
}

bool holdsAll(const ConfigurationList& list, const std::vector<PeerDescriptor>& peers)
{
    for (const PeerDescriptor& peer : peers) {
        if (std::none_of(list.connections.begin(), list.connections.end(),
                         [&](const ConfiguredConnection& each) { return each.peer == peer; }))
            return false;
    }
    return true;
}

// "A" or "B" when the text is one whole save of that saver: its style key
// names it, it holds the saver's four connections, and every connection it
// holds is one of the savers' own, each with its first two devices; empty
// otherwise.
std::string wholeSaveOf(const std::string& text, const Saver (&savers)[2])
{
    const ConfigurationReading reading = readConfigurationText(text);
    if (!reading.takenWhole())
        return {};
    std::vector<PeerDescriptor> known = peersOf(savers[0]);
    const std::vector<PeerDescriptor> others = peersOf(savers[1]);
    known.insert(known.end(), others.begin(), others.end());
    for (const ConfiguredConnection& connection : reading.list.connections) {
        if (std::find(known.begin(), known.end(), connection.peer) == known.end() ||
            connection.devices.size() < 2 || connection.devices[0] != 1 || connection.devices[1] != 2)
            return {};
    }
    const std::string style = reading.list.style.value_or("");
    for (const Saver& saver : savers) {
        const std::string name = qv4::StringRef(saver.name).toString();
        if (style.rfind(name + "-", 0) == 0)
            return holdsAll(reading.list, peersOf(saver)) ? name : std::string();
    }
    return {};
}

// The devices of each of the saver's connections once it made this many
// saves, each save with the device it added before it.
std::vector<std::vector<std::uint8_t>> devicesAfter(int saves)
{
    std::vector<std::vector<std::uint8_t>> devices(kSaverConnections, std::vector<std::uint8_t>{1, 2});
    for (int index = 0; index < saves; ++index) {
        const SaverDevice added = deviceOfSave(index);
        if (added.address != 0)
            devices[added.connection].push_back(added.address);
    }
    return devices;
}

std::vector<std::uint8_t> devicesOf(const ConfigurationList& list, const PeerDescriptor& peer)
{
    for (const ConfiguredConnection& connection : list.connections) {
        if (connection.peer == peer)
            return connection.devices;
    }
    return {};
}

} // namespace

TEST(ConcurrentSaves, TwoProgramsSavingOneFileWhileAThirdReadsItLoseNoSave)
{
    ScratchFolder folder;
    const std::wstring config = folder.file(L"zel.default.config");
    Saver savers[2] = {{L"A", 41200}, {L"B", 41210}};
    for (Saver& saver : savers)
        ASSERT_TRUE(start(saver, config, folder.file(saver.name) + L".result")) << GetLastError();

    // Read the way the programs read it, until both savers are done.
    int reads = 0, unreadable = 0, torn = 0, ofA = 0, ofB = 0;
    const HANDLE processes[2] = {savers[0].process, savers[1].process};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (WaitForMultipleObjects(2, processes, TRUE, 0) == WAIT_TIMEOUT &&
           std::chrono::steady_clock::now() < limit) {
        Sleep(1);
        std::string text;
        const std::uint32_t error = qv4::readFileContent(config, text);
        if (error == ERROR_FILE_NOT_FOUND && reads == 0)
            continue; // no save yet
        ++reads;
        if (error != 0) {
            ++unreadable;
            continue;
        }
        const std::string whose = wholeSaveOf(text, savers);
        torn += whose.empty() ? 1 : 0;
        ofA += whose == "A" ? 1 : 0;
        ofB += whose == "B" ? 1 : 0;
    }
    for (Saver& saver : savers) {
        ASSERT_EQ(WaitForSingleObject(saver.process, 30000), WAIT_OBJECT_0) << "a saver did not end";
        DWORD exitCode = 99;
        GetExitCodeProcess(saver.process, &exitCode);
        CloseHandle(saver.process);
        EXPECT_EQ(exitCode, 0u) << "saver " << qv4::StringRef(saver.name).toString() << " could not start";
    }

    EXPECT_EQ(unreadable, 0) << "of " << reads << " reads";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(ofA, 0);
    EXPECT_GT(ofB, 0);
    EXPECT_FALSE(wholeSaveOf(readBytes(config), savers).empty());
    // Each saver wrote its connections into the file as the other left it.
    const ConfigurationList last = readConfigurationText(readBytes(config)).list;
    EXPECT_TRUE(holdsAll(last, peersOf(savers[0])) && holdsAll(last, peersOf(savers[1]))) << readBytes(config);
    for (const Saver& saver : savers) {
        const std::string result = readBytes(folder.file(saver.name) + L".result");
        int saves = 0, failed = -1;
        ASSERT_EQ(std::sscanf(result.c_str(), "saves %d failed %d", &saves, &failed), 2) << result;
        EXPECT_EQ(failed, 0) << result;
        EXPECT_GT(saves, 20) << result;
        // No save lost to the other saver's: every device it added is there.
        const std::vector<PeerDescriptor> peers = peersOf(saver);
        const auto expected = devicesAfter(saves);
        for (int i = 0; i < kSaverConnections; ++i)
            EXPECT_EQ(devicesOf(last, peers[i]), expected[i]) << "saver " << qv4::StringRef(saver.name).toString();
        std::printf("saver %s: %s", qv4::StringRef(saver.name).toString().c_str(), result.c_str());
    }
    std::printf("reader: %d reads, %d of A, %d of B, %d unreadable, %d torn\n", reads, ofA, ofB, unreadable, torn);
    // Nothing but the file and the results is left: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3);
}

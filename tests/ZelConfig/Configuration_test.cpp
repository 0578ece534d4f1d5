#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "EmulatorStandIn.h"
#include "ScratchFolder.h"
#include "StoppedSave.h"
#include "StartupTestSupport.h"
#include "ZelConfig/Configuration.h"
#include "ZelConfig/ConfigurationCopies.h"
#include "ZelConfig/ConfigurationEdits.h"
#include "ZelConfig/ConfigurationSync.h"
#include "ZelConfig/ConfigurationText.h"
#include "ZelConfig/DeviceEntries.h"
#include "ZelHost/TestClock.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "qv4/core/Logger.h"
#include "qv4/core/SharedFile.h"
#include "qv4/core/StringRef.h"
#include "support/Peers.h"

namespace {

// Connections go to closed ports on this machine: they open (the TCP
// transport connects lazily) and their devices stay silent.
class ConfigurationFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_uiStyle = "main.css";
        qv4::appLogger.open(m_folder.file(L"app.log"));
        ZelConnection::setConnectionCreatedHandler([this](const std::shared_ptr<ZelConnection>& connection) {
            auto recorder = std::make_shared<CommandRecorder>();
            connection->addWorker(recorder);
            m_recorders[connection->id()] = recorder;
        });
    }

    void TearDown() override
    {
        removeAllConnections();
        ZelConnection::setConnectionCreatedHandler(nullptr);
        qv4::appLogger.open(L"");
        g_uiStyle = "main.css";
    }

    std::wstring configFile(const std::string& text)
    {
        writeBytes(m_path, text);
        return m_path;
    }

    std::string log() const { return readBytes(m_folder.path() / "app.log"); }
    // The file's connections and style, without what it notes of the edits
    // (identities, times, removals).
    static ConfigurationList contentOf(const std::string& bytes)
    {
        ConfigurationList list = readConfigurationText(bytes).list;
        for (ConfiguredConnection& connection : list.connections)
            connection = {connection.peer, connection.devices};
        return {list.connections, list.style};
    }
    // The one copy kept of the file; empty when there is none or more.
    std::string keptCopy() const
    {
        const std::vector<std::wstring> copies = keptConfigurationCopies(m_path);
        return copies.size() == 1 ? readBytes(copies.front()) : std::string();
    }

    static std::vector<PeerDescriptor> peers()
    {
        std::vector<PeerDescriptor> result;
        for (const auto& connection : ZelConnection::all())
            result.push_back(connection->peer());
        return result;
    }

    ScratchFolder m_folder;
    std::wstring m_path = m_folder.file(L"zel.default.config");
    std::map<std::int32_t, std::shared_ptr<CommandRecorder>> m_recorders;
};

PeerDescriptor tcpPeer(int port)
{
    return PeerDescriptor{"TCP", "127.0.0.1", port, 0};
}

// The full_disk peer's folder, in which the file of that name now stands in
// for a full disk; empty when the peer did not answer.
std::wstring fullDiskFolderWith(const std::wstring& name)
{
    const char* peers = std::getenv("ZEL_PEER_DIR");
    const std::string folder = testpeers::readyText("full_disk");
    if (!peers || folder.empty())
        return {};
    const std::filesystem::path dir(peers);
    // Moved into place whole, so that the peer never reads half a name.
    writeBytes(dir / "full_disk.request.tmp", qv4::StringRef(name).toString());
    std::filesystem::rename(dir / "full_disk.request.tmp", dir / "full_disk.request");
    const std::string linked = qv4::StringRef(name).toString() + "\n";
    if (!waitFor([&] { return readBytes(dir / "full_disk.linked") == linked; }))
        return {};
    return (dir / folder).wstring();
}

TEST_F(ConfigurationFile, ReadsEveryNumberedPeerAndOpensTheConnectionsItActsOn)
{
    const std::wstring path = configFile(R"(
"UI.style" = "dark.css"
[Peer1]
type = "TCP"
address = "127.0.0.1"
port = 41001
speed = 0
endpoints = [17, 18, 17]
[Peer2]
type = "WIN"
address = "PID=1"
[Peer3]
type = "RTU"
address = "COM77"
speed = 9600
endpoints = [3]
[Peer4]
type = "TCP"
address = "127.0.0.1"
port = 41004
)");
    ASSERT_TRUE(loadConfiguration(path));

    // A serial connection is made even while its port is missing: it keeps
    // trying to open it. The emulator's entry opens nothing.
    const PeerDescriptor rtu{"RTU", "COM77", 0, 9600};
    EXPECT_EQ(peers(), (std::vector<PeerDescriptor>{tcpPeer(41001), rtu, tcpPeer(41004)}));
    EXPECT_EQ(g_uiStyle, "dark.css");

    // The devices are listed as the reading ends.
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(deviceAddresses(*all[0]), (std::vector<int>{17, 18}));
    EXPECT_EQ(deviceAddresses(*all[1]), std::vector<int>{3});
    EXPECT_TRUE(deviceAddresses(*all[2]).empty());
    for (const auto& connection : all)
        EXPECT_TRUE(waitFor([&] { return m_recorders[connection->id()]->saw("LOAD"); })) << connection->id();

    const std::string text = log();
    EXPECT_NE(text.find("Loading configuration from "), std::string::npos);
    EXPECT_NE(text.find("TCP Connection 127.0.0.1:41001 [17,18]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RTU Connection COM77 @9600 [3]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TCP Connection 127.0.0.1:41004\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Loading configuration succeeded"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_path + L".bad")) << "nothing was left out";
}

// Whatever the reading cannot take is logged with the file, the table, the
// key and the value; the rest is read, and the file as it was is kept.
TEST_F(ConfigurationFile, WhatIsLeftOutIsLoggedTheRestIsReadAndTheFileIsKept)
{
    const std::string original = R"(
"UI.style" = "dark.css"
colour = "green"
[Peer1]
type = "TCP"
address = "127.0.0.1"
port = "6856"
endpoints = [17]
[Peer2]
type = "TCP"
address = "127.0.0.1"
port = 70000
[Peer3]
type = "TCP"
address = "127.0.0.1"
port = 41013
endpoints = [0, 300, 17, -1]
[Peer4]
type = "TCP"
address = "127.0.0.1"
port = 41014
endpoints = ["17"]
name = "hall"
[Peer6]
type = "TCP"
address = "127.0.0.1"
port = -1
[Peer7]
type = "RTU"
address = "COM77"
speed = 9601
[Peer8]
type = "rtu"
address = "COM78"
speed = 9600
[Peer9]
address = "127.0.0.1"
port = 41019
[Peer10]
type = "TCP"
address = ""
port = 41020
[Peer11]
type = "TCP"
address = "127.0.0.1"
port = 41021
endpoints = 5
[Peer12]
type = "TCP"
address = "127.0.0.1"
port = 41022
endpoints = [22]
)";
    ASSERT_TRUE(loadConfiguration(configFile(original)));

    EXPECT_EQ(peers(), (std::vector<PeerDescriptor>{tcpPeer(41013), tcpPeer(41014), tcpPeer(41021), tcpPeer(41022)}));
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(deviceAddresses(*all[0]), std::vector<int>{17});
    EXPECT_TRUE(deviceAddresses(*all[1]).empty());
    EXPECT_EQ(deviceAddresses(*all[3]), std::vector<int>{22});
    EXPECT_EQ(g_uiStyle, "dark.css");

    const std::string file = qv4::StringRef(m_path).toString();
    const std::string text = log();
    for (const char* line : {
             ": colour = \"green\": a key this program does not use: passed over\r\n",
             ": [Peer1] port = \"6856\": not a TCP port (1 to 65535): the connection is left out\r\n",
             ": [Peer2] port = 70000: not a TCP port (1 to 65535): the connection is left out\r\n",
             ": [Peer3] endpoints = 0: not a device address (1 to 255): left out\r\n",
             ": [Peer3] endpoints = 300: not a device address (1 to 255): left out\r\n",
             ": [Peer3] endpoints = -1: not a device address (1 to 255): left out\r\n",
             ": [Peer4] endpoints = \"17\": not a device address (1 to 255): left out\r\n",
             ": [Peer4] name = \"hall\": a key this program does not use: passed over\r\n",
             ": [Peer6]: read after a gap in the numbering (no Peer5)\r\n",
             ": [Peer6] port = -1: not a TCP port (1 to 65535): the connection is left out\r\n",
             ": [Peer7] speed = 9601: not a speed the devices know (1200 to 115200 bit/s): the connection is left out\r\n",
             ": [Peer8] type = \"rtu\": not RTU, TCP or WIN: the connection is left out\r\n",
             ": [Peer9] type: not RTU, TCP or WIN: the connection is left out\r\n",
             ": [Peer10] address = \"\": not a host name or address: the connection is left out\r\n",
             ": [Peer11] endpoints = 5: not a list of device addresses: left out\r\n",
         }) {
        EXPECT_NE(text.find(file + line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_NE(text.find(" TCP Connection 127.0.0.1:41013 [17]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Loading configuration succeeded\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("192.168.1.240"), std::string::npos) << "no built-in connection";
    EXPECT_EQ(keptCopy(), original);
    EXPECT_NE(text.find("The configuration as it was is kept as "), std::string::npos) << text;

    // A later run finds the same file: its copy is there already.
    removeAllConnections();
    ASSERT_TRUE(loadConfiguration(m_path));
    EXPECT_EQ(keptConfigurationCopies(m_path).size(), 1u);
}

TEST_F(ConfigurationFile, AFileWithoutStyleKeepsTheDefaultStyleSheet)
{
    g_uiStyle = "main.css";
    ASSERT_TRUE(loadConfiguration(configFile("[Peer1]\ntype = \"WIN\"\n")));
    EXPECT_EQ(g_uiStyle, "main.css");
}

TEST_F(ConfigurationFile, AMissingFileIsAFirstRunAndABrokenOneFailsWithItsReason)
{
    EXPECT_FALSE(loadConfiguration(m_folder.file(L"absent.config")));
    EXPECT_NE(log().find("absent.config yet: a first run starts with the built-in connections"), std::string::npos)
        << log();
    EXPECT_EQ(log().find("could not be"), std::string::npos) << log();
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "absent.config.bad"));

    EXPECT_FALSE(loadConfiguration(configFile("[Peer1\ntype = \"TCP\"\n")));
    EXPECT_TRUE(ZelConnection::all().empty());
    EXPECT_NE(log().find("zel.default.config could not be read: "), std::string::npos) << log();
}

TEST_F(ConfigurationFile, AFileThatCannotBeReadIsKeptBeforeItCanBeOverwritten)
{
    const std::string broken = "[Peer1]\ntype = \"TCP\"\naddress = 127.0.0.1\n";
    EXPECT_FALSE(loadConfiguration(configFile(broken)));
    EXPECT_EQ(keptCopy(), broken);
    EXPECT_NE(log().find("The configuration as it was is kept as "), std::string::npos);

    ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41065));
    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_NE(readBytes(m_path).find("port = 41065"), std::string::npos) << readBytes(m_path);
    EXPECT_EQ(keptCopy(), broken);
}

// A file that another program held while this one started is kept as well,
// once it can be read, before it is first saved over.
TEST_F(ConfigurationFile, AFileHeldAtTheStartIsKeptBeforeItIsSavedOver)
{
    const std::string broken = "[Peer1]\ntype = \"TCP\"\naddress = 127.0.0.1\n";
    configFile(broken);
    {
        TestClock clock;
        clock.setStepPerReadUs(50000);
        HANDLE held = CreateFileW(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(loadConfiguration(m_path));
        CloseHandle(held);
    }
    EXPECT_NE(log().find("zel.default.config could not be opened for parsing (system error "), std::string::npos)
        << log();

    ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41066));
    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_EQ(keptCopy(), broken);
}

// A copy kept of an earlier spoiled file never stops a save; only the
// newest few copies stay, and the log says what became of the file.
TEST_F(ConfigurationFile, KeptCopiesNeverBlockASaveAndOnlyTheNewestFewStay)
{
    for (int run = 0; run < 5; ++run) {
        const std::string broken = "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = -" + std::to_string(run + 1) + "\n";
        qv4::appLogger.open(m_folder.file(L"app.log"), true);
        configFile(broken);
        EXPECT_TRUE(loadConfiguration(m_path)) << run;
        ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41067)) << run;
        EXPECT_TRUE(saveConfiguration(m_path)) << run;
        EXPECT_NE(log().find("The configuration as it was is kept as "), std::string::npos) << run;
        // Then a key added by hand is passed over: no copy of its own, and
        // the next device is saved.
        writeBytes(m_path, "name = \"Boiler room\"\n" + readBytes(m_path));
        ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41068)) << run;
        EXPECT_TRUE(saveConfiguration(m_path)) << run;
        EXPECT_NE(readBytes(m_path).find("port = 41068"), std::string::npos) << run;
        EXPECT_NE(log().find("name = \"Boiler room\": a key this program does not use: passed over"), std::string::npos)
            << log();
        EXPECT_EQ(keptConfigurationCopies(m_path).size(), std::min<std::size_t>(run + 1, kKeptConfigurationCopies));
        EXPECT_EQ(readBytes(keptConfigurationCopies(m_path).back()), broken) << run;
        removeAllConnections();
    }
    EXPECT_NE(log().find("The oldest kept copy "), std::string::npos) << log();
}

// A copy that cannot be written never stops the save: the folder refuses
// the copy's name (longer than a name may be), not the file's. The log says
// that no copy was made and the edit is in the file.
TEST_F(ConfigurationFile, ACopyThatCannotBeWrittenNeverBlocksTheSave)
{
    // The save's temporary file adds about 15 characters to the name, a
    // copy 24: of at most 255.
    const std::wstring path = m_folder.file((std::wstring(228, L'z') + L".config").c_str());
    const std::string broken = "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = -1\n";
    writeBytes(path, broken);
    EXPECT_TRUE(loadConfiguration(path));
    ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41069));
    std::uint32_t error = 0;
    EXPECT_TRUE(saveConfiguration(path, &error)) << log();
    EXPECT_EQ(error, 0u);
    EXPECT_NE(readBytes(path).find("port = 41069"), std::string::npos) << readBytes(path);
    EXPECT_TRUE(keptConfigurationCopies(path).empty());
    EXPECT_NE(log().find("The configuration could not be copied to "), std::string::npos) << log();
    EXPECT_EQ(log().find("The configuration as it was is kept as "), std::string::npos) << log();
    EXPECT_EQ(log().find("not saved"), std::string::npos) << log();
}

TEST_F(ConfigurationFile, AFailedSaveLeavesThePreviousFileByteForByte)
{
    const std::string previous = "\"UI.style\" = \"main.css\"\n";
    g_uiStyle = "dark.css";

    // Another program holds the target for longer than a save waits for it.
    configFile(previous);
    {
        TestClock clock;
        clock.setStepPerReadUs(50000);
        HANDLE held = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::uint32_t error = 0;
        EXPECT_FALSE(saveConfiguration(m_path, &error));
        EXPECT_TRUE(configurationFileInUse(error)) << error;
        CloseHandle(held);
    }
    EXPECT_EQ(readBytes(m_path), previous);
    EXPECT_FALSE(std::filesystem::exists(qv4::replacementFilePath(m_path))) << "the temporary file is removed";
    EXPECT_NE(log().find("Configuration not saved to "), std::string::npos) << log();

    // A full disk: the save's temporary file is a link to /dev/full.
    const std::wstring fullDisk = fullDiskFolderWith(qv4::replacementFilePath(L"zel.default.config"));
    ASSERT_FALSE(fullDisk.empty()) << "the full_disk peer did not answer";
    const std::wstring onFullDisk = fullDisk + L"\\zel.default.config";
    writeBytes(onFullDisk, previous);
    std::uint32_t error = 0;
    EXPECT_FALSE(saveConfiguration(onFullDisk, &error));
    EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_DISK_FULL));
    EXPECT_EQ(readBytes(onFullDisk), previous);
    EXPECT_NE(log().find("system error 112"), std::string::npos) << "ERROR_DISK_FULL: " << log();
}

TEST_F(ConfigurationFile, ASaveStoppedBeforeItsReplaceLeavesThePreviousFileToRead)
{
    const std::string previous = "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41061\n"
                                 "[Peer2]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41062\n";
    configFile(previous);
    // What a save that stopped half-way leaves behind.
    writeBytes(qv4::replacementFilePath(m_path), "[Peer1]\ntype = \"TCP\"\naddr");

    ASSERT_TRUE(loadConfiguration(m_path));
    EXPECT_EQ(peers(), (std::vector<PeerDescriptor>{tcpPeer(41061), tcpPeer(41062)}));

    g_uiStyle = "dark.css";
    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_FALSE(std::filesystem::exists(qv4::replacementFilePath(m_path)));
    removeAllConnections();
    ASSERT_TRUE(loadConfiguration(m_path));
    EXPECT_EQ(peers(), (std::vector<PeerDescriptor>{tcpPeer(41061), tcpPeer(41062)}));
}

TEST_F(ConfigurationFile, WritesEveryConnectionAndReadsItBack)
{
    const std::wstring path = configFile(
        "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41021\nendpoints = [17, 18]\n"
        "[Peer2]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41022\n");
    ASSERT_TRUE(loadConfiguration(path));
    ASSERT_EQ(ZelConnection::all().size(), 2u);

    g_uiStyle = "dark.css";
    ASSERT_TRUE(saveConfiguration(path));
    const std::string text = readBytes(path);
    EXPECT_NE(text.find("\"UI.style\" = \"dark.css\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"UI.style\""), 0u) << text;
    EXPECT_NE(text.find("[Peer1]\n\taddress = \"127.0.0.1\"\n\tendpoints = [17, 18]\n\tid = \"line-"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"\n\tport = 41021\n\tspeed = 0\n\ttype = \"TCP\"\n"), std::string::npos) << text;
    EXPECT_LT(text.find("[Peer1]"), text.find("[Peer2]"));
    EXPECT_NE(text.find("\tendpoints = [17, 18]"), std::string::npos) << text;
    EXPECT_NE(text.find("\tport = 41022"), std::string::npos) << text;
    EXPECT_NE(text.find("\tspeed = 0"), std::string::npos) << text;
    EXPECT_EQ(text.find("Peer3"), std::string::npos) << text;

    removeAllConnections();
    g_uiStyle = "main.css";
    ASSERT_TRUE(loadConfiguration(path));
    EXPECT_EQ(peers(), (std::vector<PeerDescriptor>{tcpPeer(41021), tcpPeer(41022)}));
    EXPECT_EQ(g_uiStyle, "dark.css");
    EXPECT_EQ(deviceAddresses(*ZelConnection::all()[0]), (std::vector<int>{17, 18}));
}

// A profile whose folder name the ANSI code page cannot write: each run
// reads whole what the run before saved.
TEST_F(ConfigurationFile, AFolderOutsideTheAnsiCodePageKeepsTheConfigurationFromRunToRun)
{
    const std::filesystem::path folder = m_folder.path() / L"Профиль 中文";
    std::filesystem::create_directories(folder);
    const std::wstring path = (folder / L"zel.default.config").wstring();
    writeBytes(path, "\"UI.style\" = \"dark.css\"\n"
                     "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41071\nendpoints = [17, 18]\n");

    std::string style = "dark.css";
    for (int run = 1; run <= 2; ++run) {
        g_uiStyle = "main.css";
        ASSERT_TRUE(loadConfiguration(path)) << "run " << run << ": " << log();
        EXPECT_EQ(peers(), std::vector<PeerDescriptor>{tcpPeer(41071)}) << "run " << run;
        EXPECT_EQ(g_uiStyle, style) << "run " << run;
        const auto all = ZelConnection::all();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(deviceAddresses(*all[0]), (std::vector<int>{17, 18}));
        style = "dark" + std::to_string(run) + ".css";
        g_uiStyle = style;
        ASSERT_TRUE(saveConfiguration(path)) << "run " << run;
        removeAllConnections();
    }
    EXPECT_FALSE(std::filesystem::exists(path + L".bad"));
    EXPECT_EQ(log().find("could not be opened"), std::string::npos) << log();
}

std::wstring utf8ToWide(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                    static_cast<int>(wide.size())));
    return wide;
}

// Notepad and other editors may save the file with a byte-order mark.
TEST_F(ConfigurationFile, AFileWithAByteOrderMarkIsReadAsTheTextItHolds)
{
    const std::string text = "\"UI.style\" = \"dark.css\"\n# Пульт охраны\n"
                             "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41081\nendpoints = [17]\n";
    const std::wstring wide = utf8ToWide(text);
    std::string littleEndian = "\xFF\xFE";
    std::string bigEndian = "\xFE\xFF";
    for (const wchar_t unit : wide) {
        littleEndian += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        bigEndian += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    }
    const struct {
        const char* form;
        std::string bytes;
    } cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
        {"UTF-16 little-endian", littleEndian},
        {"UTF-16 big-endian", bigEndian},
    };
    for (const auto& c : cases) {
        g_uiStyle = "main.css";
        ASSERT_TRUE(loadConfiguration(configFile(c.bytes))) << c.form << ": " << log();
        EXPECT_EQ(peers(), std::vector<PeerDescriptor>{tcpPeer(41081)}) << c.form;
        EXPECT_EQ(deviceAddresses(*ZelConnection::all()[0]), std::vector<int>{17}) << c.form;
        EXPECT_EQ(g_uiStyle, "dark.css") << c.form;

        // Written back, after a change, as UTF-8 without a mark.
        g_uiStyle = "light.css";
        ASSERT_TRUE(saveConfiguration(m_path)) << c.form;
        EXPECT_EQ(readBytes(m_path).rfind("\"UI.style\" = \"light.css\"\n\"UI.styleSet\" = ", 0), 0u) << c.form;
        removeAllConnections();
    }
    EXPECT_FALSE(std::filesystem::exists(m_path + L".bad"));
    EXPECT_EQ(log().find("could not be read"), std::string::npos) << log();
}

std::string tcpPeerTable(int number, int port, const char* devices)
{
    return "[Peer" + std::to_string(number) + "]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = " +
           std::to_string(port) + "\nendpoints = [" + devices + "]\n";
}

// The other program saved the file meanwhile: this program writes only its
// own changes into the file as it is now.
TEST_F(ConfigurationFile, ASaveWritesItsOwnChangesIntoTheFileAsItIsNow)
{
    configFile(tcpPeerTable(1, 41091, "17") + tcpPeerTable(2, 41092, "17") + tcpPeerTable(3, 41093, "17") +
               tcpPeerTable(4, 41095, "17"));
    ASSERT_TRUE(loadConfiguration(m_path));

    // Here: a device added on the first connection, the third removed, one
    // connection added.
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 4u);
    addDeviceEntry(*all[0], 18);
    ZelConnection::remove(all[2]->id());
    ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41096));
    // There: a device added on the second connection, the fourth removed,
    // one connection added, and a style of its own.
    writeBytes(m_path, "\"UI.style\" = \"other.css\"\n" + tcpPeerTable(1, 41091, "17") +
                           tcpPeerTable(2, 41092, "17, 19") + tcpPeerTable(3, 41093, "17") +
                           tcpPeerTable(4, 41094, "20") + "[Removed.\"" + lineIdentity(tcpPeer(41095)) + "\"]\nat = 1\n");

    ASSERT_TRUE(saveConfiguration(m_path));
    const ConfigurationList expected{{{tcpPeer(41091), {17, 18}},
                                      {tcpPeer(41092), {17, 19}},
                                      {tcpPeer(41094), {20}},
                                      {tcpPeer(41096), {}}},
                                     "other.css"};
    EXPECT_EQ(contentOf(readBytes(m_path)), expected) << readBytes(m_path);

    // Nothing changed here since, and the file as it was: a save leaves it
    // as it is.
    const std::string saved = readBytes(m_path);
    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_EQ(readBytes(m_path), saved);
}

// Another program's save that stopped between its reading and its replace
// holds the lock past the wait: this save does not go ahead without it, and
// once the other save landed, this one writes into what that one left.
TEST_F(ConfigurationFile, ASaveNeverGoesAheadWithoutTheLockAndLosesNothingOfAWriterStoppedMidSave)
{
    const std::string before = tcpPeerTable(1, 41111, "17");
    ASSERT_TRUE(loadConfiguration(configFile(before)));
    addDeviceEntry(*ZelConnection::all()[0], 18);

    TestClock clock;
    clock.setStepPerReadUs(50000);
    // It read the file under the lock, then stopped before its replace.
    StoppedSave otherProgram(m_path, [&] { qv4::replaceFileContent(m_path, tcpPeerTable(1, 41111, "17, 19")); });
    std::uint32_t error = 0;
    EXPECT_FALSE(saveConfiguration(m_path, &error));
    EXPECT_TRUE(configurationFileInUse(error)) << error;
    EXPECT_EQ(readBytes(m_path), before);
    otherProgram.goOn();

    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_EQ(contentOf(readBytes(m_path)).connections,
              (std::vector<ConfiguredConnection>{{tcpPeer(41111), {17, 19, 18}}}))
        << readBytes(m_path);
}

// The file emptied by an editor, deleted, or given a line that is not TOML
// while the program runs: the next save loses nothing the file held, and
// keeps an unreadable original beside it.
TEST_F(ConfigurationFile, AFileSpoiledWhileTheProgramRunsLosesNothingAtTheNextSave)
{
    const std::string file = tcpPeerTable(1, 41121, "17") + tcpPeerTable(2, 41122, "30");
    const struct {
        const char* what;
        std::function<void()> spoil;
        bool keptAsBad;
    } cases[] = {
        {"emptied", [&] { writeBytes(m_path, ""); }, false},
        {"deleted", [&] { std::filesystem::remove(m_path); }, false},
        {"given a line that is not TOML", [&] { writeBytes(m_path, file + "not = = toml\n"); }, true},
    };
    for (const auto& c : cases) {
        for (const std::wstring& copy : keptConfigurationCopies(m_path))
            std::filesystem::remove(copy);
        ASSERT_TRUE(loadConfiguration(configFile(file))) << c.what;
        addDeviceEntry(*ZelConnection::all()[0], 18);
        c.spoil();
        ASSERT_TRUE(saveConfiguration(m_path)) << c.what << "\n" << log();
        EXPECT_EQ(contentOf(readBytes(m_path)).connections,
                  (std::vector<ConfiguredConnection>{{tcpPeer(41121), {17, 18}}, {tcpPeer(41122), {30}}}))
            << c.what << "\n" << readBytes(m_path);
        EXPECT_EQ(keptConfigurationCopies(m_path).size(), c.keptAsBad ? 1u : 0u) << c.what;
        removeAllConnections();
    }
}

// Another program (a backup or sync tool, a virus scanner) holds the file
// as the program starts: held for 6 s, it is waited for and read; held for
// longer, the program runs on the built-in connections, which never go into
// the user's file.
TEST_F(ConfigurationFile, AFileHeldAtTheStartIsWaitedForAndNeverGetsTheBuiltInConnections)
{
    const std::string users = tcpPeerTable(1, 41131, "17");
    const BuiltInConnections builtIn{"COM250", 9600, "127.0.0.1", 41139, 17};
    const auto startWithFileHeld = [&](std::uint32_t heldMs) {
        TestClock clock;
        HANDLE held = CreateFileW(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(held, INVALID_HANDLE_VALUE);
        const std::uint32_t from = clock.tickCount();
        std::atomic<bool> started{false};
        // The other program alone moves time: fast while it holds the file,
        // at real speed once it let go, so that the start's next look at the
        // file comes well inside its wait however busy the machine is.
        std::thread otherProgram([&] {
            bool released = false;
            while (!started) {
                if (!released && clock.tickCount() - from >= heldMs) {
                    CloseHandle(held);
                    released = true;
                }
                clock.advanceMs(released ? 1 : 50);
                Sleep(1);
            }
            if (!released)
                CloseHandle(held);
        });
        const ConfigurationStart start = startConfiguration(m_path, nullptr, builtIn);
        started = true;
        otherProgram.join();
        return start;
    };

    configFile(users);
    EXPECT_EQ(startWithFileHeld(6000), ConfigurationStart::Read);
    EXPECT_EQ(peers(), std::vector<PeerDescriptor>{tcpPeer(41131)});
    removeAllConnections();

    EXPECT_EQ(startWithFileHeld(60000), ConfigurationStart::Unreadable);
    const std::vector<PeerDescriptor> running = peers();
    EXPECT_NE(std::find(running.begin(), running.end(), tcpPeer(41139)), running.end());
    ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41132));
    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_EQ(contentOf(readBytes(m_path)).connections,
              (std::vector<ConfiguredConnection>{{tcpPeer(41131), {17}}, {tcpPeer(41132), {}}}))
        << readBytes(m_path);
    EXPECT_NE(log().find("are not saved into"), std::string::npos) << log();
}

// A program that changed nothing writes nothing, whatever the file looks
// like.
TEST_F(ConfigurationFile, AProgramThatChangedNothingLeavesTheFileAsItIs)
{
    const std::string text = "[Peer2]\n  type = 'TCP'\n  address = '127.0.0.1'\n  port = 41098 # the hall\n";
    ASSERT_TRUE(loadConfiguration(configFile(text)));
    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_EQ(readBytes(m_path), text);
}

TEST_F(ConfigurationFile, AFileThatCannotBeOpenedForWritingIsLeftAsItWas)
{
    EXPECT_FALSE(saveConfiguration(m_folder.wide())); // a folder
    EXPECT_FALSE(saveConfiguration(m_folder.file(L"missing\\zel.default.config")));
}

TEST_F(ConfigurationFile, BuiltInConnectionsEachGetTheirDevice)
{
    applyDefaultConfiguration(BuiltInConnections{"COM78", 9600, "127.0.0.1", 41031, 17});

    // Without an emulator window there is no emulator connection.
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->peer(), (PeerDescriptor{"RTU", "COM78", 0, 9600}));
    EXPECT_EQ(all[1]->peer(), tcpPeer(41031));
    for (const auto& connection : all) {
        EXPECT_TRUE(waitFor([&] { return deviceAddresses(*connection) == std::vector<int>{17}; }));
        EXPECT_FALSE(m_recorders[connection->id()]->saw("LOAD"));
    }
}

TEST_F(ConfigurationFile, TheBuiltInSetIsTheDemonstrationSet)
{
    const BuiltInConnections builtIn;
    EXPECT_EQ(builtIn.rtuPort, "COM9");
    EXPECT_EQ(builtIn.rtuSpeed, 19200);
    EXPECT_EQ(builtIn.tcpHost, "192.168.1.240");
    EXPECT_EQ(builtIn.tcpPort, 502);
    EXPECT_EQ(builtIn.deviceAddress, 17);
}

class ConfigurationWithEmulator : public ConfigurationFile
{
protected:
    EmulatorStandIn m_emulator;
};

TEST_F(ConfigurationWithEmulator, ASuccessfulReadingAddsTheEmulatorWhichIsWrittenButNotReadBack)
{
    ASSERT_TRUE(m_emulator.exists());
    ASSERT_TRUE(loadConfiguration(configFile("[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41041\n")));
    auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->peer().type, "WIN");
    EXPECT_EQ(deviceAddresses(*all[1]), std::vector<int>{87});

    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_NE(readBytes(m_path).find("[Peer2]\n\taddress = \"PID="), std::string::npos) << readBytes(m_path);
    EXPECT_NE(readBytes(m_path).find("\ttype = \"WIN\""), std::string::npos);

    removeAllConnections();
    ASSERT_TRUE(loadConfiguration(m_path));
    all = ZelConnection::all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->peer(), tcpPeer(41041));
    EXPECT_EQ(all[1]->peer().type, "WIN");
}

TEST_F(ConfigurationWithEmulator, BuiltInConnectionsPollTheEmulatorsDevice)
{
    ASSERT_TRUE(m_emulator.exists());
    applyDefaultConfiguration(BuiltInConnections{"COM78", 9600, "127.0.0.1", 41051, 17});
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 3u);
    ASSERT_EQ(all[0]->peer().type, "WIN");

    ASSERT_TRUE(waitFor([&] { return all[0]->requestQueue().size() == 3; }));
    const RequestQueue queue = all[0]->requestQueue();
    std::map<std::vector<std::uint8_t>, std::int32_t> periods;
    for (const RequestQueueEntry& entry : queue) {
        EXPECT_EQ(entry.address, 87);
        periods[entry.pdu] = entry.periodMs;
    }
    const std::map<std::vector<std::uint8_t>, std::int32_t> expected = {
        {{0x02, 0x00, 0x00, 0x00, 0x0A}, 4000},
        {{0x03, 0x00, 0x0B, 0x00, 0x04}, 10000},
        {{0x04, 0x00, 0x0F, 0x00, 0x05}, 25000},
    };
    EXPECT_EQ(periods, expected);
}

} // namespace

namespace {

// A connection stopping (removed by the user, or replaced after a change of
// its port or speed) while a save runs is written with the peer it had,
// never an empty one, and the save after its removal takes it out.
TEST_F(ConfigurationFile, AConnectionStoppingDuringASaveIsWrittenWithItsPeerAndRemovedAfter)
{
    ASSERT_TRUE(loadConfiguration(configFile(tcpPeerTable(1, 41141, "17") + tcpPeerTable(2, 41142, "30"))));
    const auto stopping = ZelConnection::all()[0];
    addDeviceEntry(*ZelConnection::all()[1], 31);
    stopping->requestStop();
    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_EQ(contentOf(readBytes(m_path)).connections,
              (std::vector<ConfiguredConnection>{{tcpPeer(41141), {17}}, {tcpPeer(41142), {30, 31}}}))
        << readBytes(m_path);
    EXPECT_EQ(readBytes(m_path).find("address = \"\""), std::string::npos) << readBytes(m_path);

    ZelConnection::remove(stopping->id());
    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_EQ(contentOf(readBytes(m_path)).connections,
              (std::vector<ConfiguredConnection>{{tcpPeer(41142), {30, 31}}}))
        << readBytes(m_path);
}

// Every connection of a large file stays in it: a save writes its edit and
// leaves the rest as they were.
TEST_F(ConfigurationFile, EveryConnectionOfALargeFileStaysInItAtASave)
{
    std::string text;
    for (int i = 1; i <= 5000; ++i)
        text += "[Peer" + std::to_string(i) + "]\ntype = \"TCP\"\naddress = \"10.1." + std::to_string(i / 250) + "." +
                std::to_string(i % 250 + 1) + "\"\nport = 502\nendpoints = [1]\n";
    writeBytes(m_path, text);
    ConfigurationSync sync;
    sync.known = readConfigurationText(text).list;
    ASSERT_EQ(sync.known.connections.size(), 5000u);
    // The program opened the first of them only.
    sync.own.connections.push_back({1, sync.known.connections.front()});
    OwnConfiguration now = sync.own;
    now.connections.front().settings.devices.push_back(2);
    std::uint32_t error = 0;
    ASSERT_TRUE(saveConfigurationFile(m_path, sync, now, 1, error));
    const ConfigurationList saved = contentOf(readBytes(m_path));
    ASSERT_EQ(saved.connections.size(), 5000u);
    EXPECT_EQ(saved.connections.front().devices, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(saved.connections.back(), (ConfiguredConnection{{"TCP", "10.1.20.1", 502, 0}, {1}}));
}

} // namespace

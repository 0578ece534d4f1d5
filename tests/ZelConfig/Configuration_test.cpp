#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "EmulatorStandIn.h"
#include "ScratchFolder.h"
#include "StartupTestSupport.h"
#include "ZelConfig/Configuration.h"
#include "ZelHost/TestClock.h"
#include "ZelHost/ZelConnection.h"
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

TEST_F(ConfigurationFile, ReadsNumberedPeersUntilTheFirstGapAndSkipsOtherTypes)
{
    const std::wstring path = configFile(R"(
"UI.style" = "dark.css"
[Peer1]
type = "TCP"
address = "127.0.0.1"
port = 41001
speed = 0
endpoints = [17, 18]
[Peer2]
type = "WIN"
address = ""
[Peer3]
type = "rtu"
address = "COM3"
speed = 9600
[Peer4]
address = "127.0.0.1"
port = 41004
[Peer5]
type = "TCP"
address = "127.0.0.1"
port = 41005
endpoints = [300, -1, 0, 5]
[Peer6]
type = "RTU"
address = "COM77"
speed = 9600
endpoints = [3]
[Peer7]
type = "TCP"
address = "127.0.0.1"
port = 41007
endpoints = ["x"]
[Peer9]
type = "TCP"
address = "127.0.0.1"
port = 41009
)");
    ASSERT_TRUE(loadConfiguration(path));

    // A serial connection is made even while its port is missing: it keeps
    // trying to open it.
    const PeerDescriptor rtu{"RTU", "COM77", 0, 9600};
    EXPECT_EQ(peers(), (std::vector<PeerDescriptor>{tcpPeer(41001), tcpPeer(41005), rtu, tcpPeer(41007)}));
    EXPECT_EQ(g_uiStyle, "dark.css");

    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(waitFor([&] { return deviceAddresses(*all[0]) == std::vector<int>{17, 18}; }));
    EXPECT_TRUE(waitFor([&] { return deviceAddresses(*all[1]) == std::vector<int>{5}; }));
    for (const auto& connection : all)
        EXPECT_TRUE(waitFor([&] { return m_recorders[connection->id()]->saw("LOAD"); })) << connection->id();
    EXPECT_TRUE(waitFor([&] { return deviceAddresses(*all[2]) == std::vector<int>{3}; }));
    EXPECT_TRUE(deviceAddresses(*all[3]).empty());

    const std::string text = log();
    EXPECT_NE(text.find("Loading configuration from "), std::string::npos);
    EXPECT_NE(text.find("TCP Connection 127.0.0.1:41001 [17,18]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TCP Connection 127.0.0.1:41005 [0,5]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RTU Connection COM77 @9600 [3]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TCP Connection 127.0.0.1:41007\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Loading configuration succeeded"), std::string::npos);
    EXPECT_EQ(text.find("41009"), std::string::npos);
}

TEST_F(ConfigurationFile, AFileWithoutStyleKeepsTheDefaultStyleSheet)
{
    g_uiStyle = "main.css";
    ASSERT_TRUE(loadConfiguration(configFile("[Peer1]\ntype = \"WIN\"\n")));
    EXPECT_EQ(g_uiStyle, "main.css");
}

TEST_F(ConfigurationFile, AFailedReadingKeepsTheConnectionsMadeBeforeIt)
{
    struct Case {
        const char* value;
        const char* logged;
    };
    const Case cases[] = {
        {"-1", "T cannot store negative value in get"},
        {"4294967296", "T cannot represent the value requested in get"},
    };
    for (const Case& c : cases) {
        const std::wstring path = configFile(std::string("[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\n"
                                                         "port = 41011\n[Peer2]\ntype = \"TCP\"\n"
                                                         "address = \"127.0.0.1\"\nport = ") +
                                             c.value + "\n[Peer3]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41013\n");
        EXPECT_FALSE(loadConfiguration(path)) << c.value;
        EXPECT_EQ(peers(), std::vector<PeerDescriptor>{tcpPeer(41011)}) << c.value;
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.value;
        EXPECT_EQ(log().find("Loading configuration succeeded"), std::string::npos);
        removeAllConnections();
    }
}

TEST_F(ConfigurationFile, AMissingOrBrokenFileFailsWithItsReason)
{
    EXPECT_FALSE(loadConfiguration(m_folder.file(L"absent.config")));
    EXPECT_NE(log().find("absent.config could not be opened for parsing"), std::string::npos) << log();
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "absent.config.bad"));

    EXPECT_FALSE(loadConfiguration(configFile("[Peer1\ntype = \"TCP\"\n")));
    EXPECT_TRUE(ZelConnection::all().empty());
}

TEST_F(ConfigurationFile, AFileThatCannotBeReadIsKeptBeforeItCanBeOverwritten)
{
    const std::string broken = "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = -1\n";
    EXPECT_FALSE(loadConfiguration(configFile(broken)));
    EXPECT_EQ(readBytes(m_path + L".bad"), broken);
    EXPECT_NE(log().find("Unreadable configuration kept as "), std::string::npos);

    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_EQ(readBytes(m_path + L".bad"), broken);
}

TEST_F(ConfigurationFile, AnUnreadableFileWithoutACopyIsNeverSavedOver)
{
    const std::string broken = "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = -1\n";
    const std::string older = "an older copy";
    const struct {
        const char* why;
        std::function<void(std::function<void()>)> around; // runs the reading
        const char* logged;
    } cases[] = {
        {"an older copy would be overwritten",
         [&](const std::function<void()>& read) {
             writeBytes(m_path + L".bad", older);
             read();
         },
         "An older copy "},
        {"the copy fails",
         [&](const std::function<void()>& read) {
             // Nobody else may read the file while the program tries to,
             // for longer than a reading waits.
             TestClock clock;
             clock.setStepPerReadUs(50000);
             HANDLE held = CreateFileW(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             ASSERT_NE(held, INVALID_HANDLE_VALUE);
             read();
             CloseHandle(held);
         },
         "could not be copied"},
    };
    for (const auto& c : cases) {
        qv4::appLogger.open(m_folder.file(L"app.log"), true);
        configFile(broken);
        c.around([&] { EXPECT_FALSE(loadConfiguration(m_path)) << c.why; });
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.why;

        EXPECT_FALSE(saveConfiguration(m_path)) << c.why;
        EXPECT_EQ(readBytes(m_path), broken) << c.why;
        EXPECT_NE(log().find("Configuration not saved: "), std::string::npos) << c.why;
        if (std::filesystem::exists(m_path + L".bad")) {
            EXPECT_EQ(readBytes(m_path + L".bad"), older) << c.why;
        }

        // Once the file reads again, it is saved as usual.
        configFile("[Peer1]\ntype = \"WIN\"\n");
        ASSERT_TRUE(loadConfiguration(m_path)) << c.why;
        EXPECT_TRUE(saveConfiguration(m_path)) << c.why;
        std::error_code ignored;
        std::filesystem::remove(m_path + L".bad", ignored);
    }
}

TEST_F(ConfigurationFile, AFailedSaveLeavesThePreviousFileByteForByte)
{
    const std::string previous = "\"UI.style\" = \"main.css\"\n[Peer1]\ntype = \"TCP\"\n";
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
        EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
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

    ASSERT_TRUE(saveConfiguration(m_path));
    EXPECT_FALSE(std::filesystem::exists(qv4::replacementFilePath(m_path)));
    removeAllConnections();
    ASSERT_TRUE(loadConfiguration(m_path));
    EXPECT_EQ(peers(), (std::vector<PeerDescriptor>{tcpPeer(41061), tcpPeer(41062)}));
}

TEST_F(ConfigurationFile, WritesEveryConnectionAndReadsItBack)
{
    g_uiStyle = "dark.css";
    const std::wstring path = configFile(
        "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41021\nendpoints = [17, 18]\n"
        "[Peer2]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41022\n");
    ASSERT_TRUE(loadConfiguration(path));
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return deviceAddresses(*all[0]).size() == 2; }));

    ASSERT_TRUE(saveConfiguration(path));
    const std::string text = readBytes(path);
    EXPECT_NE(text.find("\"UI.style\" = \"dark.css\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"UI.style\""), 0u) << text;
    EXPECT_NE(text.find("[Peer1]\n\taddress = \"127.0.0.1\"\n\tendpoints = [17, 18]\n\tport = 41021\n"
                        "\tspeed = 0\n\ttype = \"TCP\"\n"),
              std::string::npos)
        << text;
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
    EXPECT_TRUE(waitFor([&] { return deviceAddresses(*ZelConnection::all()[0]) == std::vector<int>{17, 18}; }));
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

    for (int run = 1; run <= 2; ++run) {
        g_uiStyle = "main.css";
        ASSERT_TRUE(loadConfiguration(path)) << "run " << run << ": " << log();
        EXPECT_EQ(peers(), std::vector<PeerDescriptor>{tcpPeer(41071)}) << "run " << run;
        EXPECT_EQ(g_uiStyle, "dark.css") << "run " << run;
        const auto all = ZelConnection::all();
        ASSERT_EQ(all.size(), 1u);
        ASSERT_TRUE(waitFor([&] { return deviceAddresses(*all[0]) == std::vector<int>{17, 18}; }));
        ASSERT_TRUE(saveConfiguration(path)) << "run " << run;
        removeAllConnections();
    }
    EXPECT_FALSE(std::filesystem::exists(path + L".bad"));
    EXPECT_EQ(log().find("could not be opened"), std::string::npos) << log();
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

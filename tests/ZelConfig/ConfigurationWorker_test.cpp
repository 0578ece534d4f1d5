// The configuration's thread: a save that found the file in use by another
// program is tried again on its own, without the window asking again; a
// save asked for during a long load lands before the load's end.
#include "ZelConfig/ConfigurationWorker.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "StartupTestSupport.h"
#include "StoppedSave.h"
#include "ZelConfig/ConfigurationText.h"
#include "ZelConfig/DeviceEntries.h"
#include "ZelHost/TestClock.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "qv4/core/Logger.h"

namespace {

constexpr UINT kLoaded = WM_APP + 1;
constexpr UINT kSavedAtClose = WM_APP + 2;

// Waits for a message the worker posts to the window.
bool posted(HWND window, UINT message)
{
    return waitFor([&] {
        MSG got;
        return PeekMessageW(&got, window, message, message, PM_REMOVE) != 0;
    });
}

// Another program that holds the file past every wait: by its lock (a save
// of its own that stopped), or by having the file open (a reader, as an
// editor or a virus scanner). Constructed holding it; goOn lets go.
class FileHolder
{
public:
    virtual ~FileHolder() = default;
    virtual void goOn() = 0;
};

class HeldLock : public FileHolder
{
public:
    explicit HeldLock(const std::wstring& path) : m_save(path) {}
    void goOn() override { m_save.goOn(); }

private:
    StoppedSave m_save;
};

class OpenReader : public FileHolder
{
public:
    explicit OpenReader(const std::wstring& path)
        : m_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr))
    {
    }
    ~OpenReader() override { goOn(); }
    void goOn() override
    {
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_file;
};

TEST(ConfigurationWorker, ASaveThatFoundTheFileInUseIsTriedAgainUntilItLands)
{
    const struct {
        const char* holder;
        const char* logged;
        std::function<std::unique_ptr<FileHolder>(const std::wstring&)> hold;
    } cases[] = {
        {"its lock", "did not end in time", [](const std::wstring& p) { return std::make_unique<HeldLock>(p); }},
        {"the file open", "system error", [](const std::wstring& p) { return std::make_unique<OpenReader>(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("another program holds ") + c.holder);
        ScratchFolder folder;
        const std::wstring path = folder.file(L"zel.default.config");
        writeBytes(path, "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41141\n");
        qv4::appLogger.open(folder.file(L"app.log"));
        const auto log = [&] { return readBytes(folder.path() / "app.log"); };
        const HWND window =
            CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window);
        {
            ConfigurationWorker worker(window, path, {kLoaded, kSavedAtClose}, 10);
            worker.load();
            ASSERT_TRUE(posted(window, kLoaded));
            ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41142));

            TestClock clock;
            clock.setStepPerReadUs(50000);
            const std::unique_ptr<FileHolder> otherProgram = c.hold(path);
            worker.save();
            EXPECT_TRUE(waitFor([&] { return log().find(c.logged) != std::string::npos; })) << log();
            otherProgram->goOn();
            EXPECT_TRUE(waitFor([&] { return worker.idle(); }));
            EXPECT_NE(readBytes(path).find("port = 41142"), std::string::npos) << readBytes(path);
        }
        DestroyWindow(window);
        removeAllConnections();
        qv4::appLogger.open(L"");
    }
}

// The user adds a device to a connection opened and a connection of their
// own while the rest of a long file is still opening: the save lands
// between two connections of the load, and the connections not yet opened
// stay in the file as they were.
TEST(ConfigurationWorker, ASaveAskedDuringTheLoadLandsBeforeItsEnd)
{
    constexpr int kConnections = 999;
    std::string text;
    for (int i = 1; i <= kConnections; ++i)
        text += "[Peer" + std::to_string(i) + "]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = " +
                std::to_string(47000 + i) + "\nendpoints = [17]\n";
    ScratchFolder folder;
    const std::wstring path = folder.file(L"zel.default.config");
    writeBytes(path, text);
    const auto filed = [&] { return readConfigurationText(readBytes(path)).list.connections; };
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    {
        ConfigurationWorker worker(window, path, {kLoaded, kSavedAtClose});
        worker.load();
        ASSERT_TRUE(waitFor([] { return ZelConnection::all().size() >= 20; }, 60000));
        const std::shared_ptr<ZelConnection> first = ZelConnection::all().front();
        addDeviceEntry(*first, 23);
        ASSERT_TRUE(makeTcpConnection("127.0.0.1", 47000));
        worker.save();

        ASSERT_TRUE(waitFor([&] { return filed().size() == kConnections + 1; }, 60000));
        MSG message;
        EXPECT_FALSE(PeekMessageW(&message, window, kLoaded, kLoaded, PM_NOREMOVE)) << "the save waited for the load";
        EXPECT_LT(ZelConnection::all().size(), static_cast<std::size_t>(kConnections));
        const std::vector<ConfiguredConnection> saved = filed();
        const std::vector<ConfiguredConnection> original = readConfigurationText(text).list.connections;
        EXPECT_EQ(saved.front().devices, (std::vector<std::uint8_t>{17, 23}));
        EXPECT_EQ(saved.back().peer.port, 47000);
        for (std::size_t i = 1; i < original.size(); ++i) {
            EXPECT_EQ(saved[i].peer, original[i].peer) << i;
            EXPECT_EQ(saved[i].devices, original[i].devices) << i;
        }

        // The load goes on to its end: every connection of the file opens.
        ASSERT_TRUE(waitFor([&] { return worker.idle(); }, 120000));
        EXPECT_GE(ZelConnection::all().size(), static_cast<std::size_t>(kConnections + 1));
        EXPECT_EQ(filed().size(), static_cast<std::size_t>(kConnections + 1));
    }
    DestroyWindow(window);
    removeAllConnections();
}

} // namespace

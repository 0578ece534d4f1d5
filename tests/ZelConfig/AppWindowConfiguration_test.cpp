// The window loads and saves the configuration on the configuration's own
// thread: it answers throughout, and it ends only once its save at close
// landed or the user gave it up.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AnswerWatch.h"
#include "AppWindowFixture.h"
#include "ScratchFolder.h"
#include "StartupTestSupport.h"
#include "StoppedSave.h"
#include "ZelConfig/ConfigurationNotices.h"
#include "ZelConfig/ConfigurationText.h"
#include "ZelHost/TestClock.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

struct ShownBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// The boxes the program showed; nobody is there to press a button: the
// answer is the test's.
std::vector<ShownBox> g_shownBoxes;
std::function<int(const ShownBox&)> g_answer;

int WINAPI recordBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    g_shownBoxes.push_back({owner, text, caption, type});
    return g_answer ? g_answer(g_shownBoxes.back()) : IDOK;
}

class AppWindowConfiguration : public apptest::AppWindowTest
{
protected:
    AppWindowConfiguration() : m_boxesBefore(setMessageBoxFunction(recordBox))
    {
        g_shownBoxes.clear();
        g_answer = nullptr;
    }
    ~AppWindowConfiguration() override
    {
        setMessageBoxFunction(m_boxesBefore);
        removeAllConnections();
    }

    std::string written() const { return readBytes(m_path); }
    bool loaded(int limitMs = 10000)
    {
        return pumpUntil([&] { return windowTitle().find(L"загрузка") == std::wstring::npos; }, limitMs);
    }
    std::wstring windowTitle()
    {
        wchar_t text[128] = {};
        GetWindowTextW(window().hwnd(), text, 128);
        return text;
    }

    MessageBoxFunction m_boxesBefore;
    ScratchFolder m_folder;
    std::wstring m_path = m_folder.file(L"zel.default.config");
};

TEST_F(AppWindowConfiguration, TheFileFollowsTheDevicesAfterAScanAndAReload)
{
    writeBytes(m_path, "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41101\n");
    window().loadConfigurationOrDefaults(m_path);
    ASSERT_TRUE(loaded());
    const auto all = ZelConnection::all();
    ASSERT_EQ(all.size(), 1u);
    const std::shared_ptr<ZelConnection> connection = all[0];

    connection->addEndpoint(std::make_shared<ZelEndpointBackend>(0, 23));
    window().onDeviceEvent("SCANDONE1", connection);
    EXPECT_TRUE(waitFor([&] { return written().find("\tendpoints = [23]\n") != std::string::npos; })) << written();

    connection->addEndpoint(std::make_shared<ZelEndpointBackend>(0, 24));
    SendMessageW(window().hwnd(), WM_APP + 0x41, 0, 0);
    EXPECT_TRUE(waitFor([&] { return written().find("\tendpoints = [23, 24]\n") != std::string::npos; }))
        << written();
}

// A save at close that cannot land is shown over the window, naming the
// file and the reason; the window goes once the user saw it.
TEST_F(AppWindowConfiguration, ASaveThatFailsAsTheWindowClosesIsShownOverIt)
{
    const std::wstring path = m_folder.file(L"missing\\zel.default.config");
    AppWindowTestAccess::configPath(window()) = path;
    ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41102));

    const HWND hwnd = window().hwnd();
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return !IsWindow(hwnd); }));

    ASSERT_EQ(g_shownBoxes.size(), 1u);
    EXPECT_EQ(g_shownBoxes[0].owner, hwnd);
    EXPECT_EQ(g_shownBoxes[0].caption, L"Настройка ЗЕЛ");
    EXPECT_EQ(g_shownBoxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_NE(g_shownBoxes[0].text.find(path), std::wstring::npos);
    EXPECT_NE(g_shownBoxes[0].text.find(L"Ошибка 3: "), std::wstring::npos) << g_shownBoxes[0].text;
}

// Another program's save that does not end holds the lock past the wait: the
// close does not save without it, says the file is in use and offers to try
// again; the window answers meanwhile and goes once the save landed.
TEST_F(AppWindowConfiguration, AFileInUseAtTheCloseIsOfferedAgainAndTheWindowGoesOnceSaved)
{
    writeBytes(m_path, "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41103\n");
    window().loadConfigurationOrDefaults(m_path);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41104));

    TestClock clock;
    clock.setStepPerReadUs(50000);
    StoppedSave otherProgram(m_path);
    g_answer = [&](const ShownBox&) {
        otherProgram.letGoOn();
        return IDRETRY;
    };

    const HWND hwnd = window().hwnd();
    AnswerWatch watch(hwnd);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(hwnd); }, 30000));
    const long long longestGapMs = watch.stop();
    otherProgram.goOn();
    std::printf("a save at close waiting for the lock: the window's longest gap %lld ms\n", longestGapMs);
    EXPECT_LT(longestGapMs, 500);

    ASSERT_EQ(g_shownBoxes.size(), 1u);
    EXPECT_EQ(g_shownBoxes[0].type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
    EXPECT_NE(g_shownBoxes[0].text.find(L"занят другой программой"), std::wstring::npos);
    EXPECT_NE(written().find("port = 41103"), std::string::npos) << written();
    EXPECT_NE(written().find("port = 41104"), std::string::npos) << written();
}

std::string manyConnections(int count, int firstPort)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "[Peer" + std::to_string(i) + "]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = " +
                std::to_string(firstPort + i) + "\nendpoints = [17]\n";
    return text;
}

// The reader's largest file: the window answers throughout the load, which
// keeps its pace as the count grows. Both are measured against the load's
// own time in the same run, so a busy machine slows each side alike.
TEST_F(AppWindowConfiguration, NineHundredNinetyNineConnectionsLoadWhileTheWindowAnswers)
{
    writeBytes(m_path, manyConnections(999, 42000));
    const auto started = std::chrono::steady_clock::now();
    const auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    };
    AnswerWatch watch(window().hwnd());
    window().loadConfigurationOrDefaults(m_path);
    long long firstHalfMs = -1;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (firstHalfMs < 0 && ZelConnection::all().size() >= 500)
                firstHalfMs = elapsedMs();
            return windowTitle().find(L"загрузка") == std::wstring::npos;
        },
        300000));
    const long long loadedMs = elapsedMs();
    const long long longestGapMs = watch.stop();
    std::printf("999 connections: loaded in %lld ms (the first 500 in %lld ms), the window's longest gap %lld ms\n",
                loadedMs, firstHalfMs, longestGapMs);
    EXPECT_GE(ZelConnection::all().size(), 999u);
    ASSERT_GE(firstHalfMs, 0);
    // Each connection opens as fast as the first ones did: the second half
    // takes about as long as the first, not ever longer.
    EXPECT_LT(loadedMs - firstHalfMs, 2 * firstHalfMs + 1000);
    // A load on the window's thread would keep it from answering for the
    // whole load.
    EXPECT_LT(longestGapMs, std::max<long long>(500, loadedMs / 4));
    EXPECT_TRUE(g_shownBoxes.empty());
}

// A file over the opening limit: the user is told over the window how many
// connections stay closed, and that they stay in the file.
TEST_F(AppWindowConfiguration, AFileOverTheOpeningLimitIsToldInABox)
{
    writeBytes(m_path, manyConnections(1001, 45000));
    window().loadConfigurationOrDefaults(m_path);
    ASSERT_TRUE(loaded(300000));
    EXPECT_GE(ZelConnection::all().size(), 999u);
    EXPECT_LE(ZelConnection::all().size(), 1000u); // with the emulator's, when one runs
    ASSERT_EQ(g_shownBoxes.size(), 1u);
    EXPECT_EQ(g_shownBoxes[0].owner, window().hwnd());
    EXPECT_EQ(g_shownBoxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    const std::wstring& text = g_shownBoxes[0].text;
    EXPECT_NE(text.find(m_path), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"соединений: 1001"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"остальные (2) остаются в файле"), std::wstring::npos) << text;
}

// A close during the load ends the load and the window at once; the
// connections not yet opened stay in the file.
TEST_F(AppWindowConfiguration, AWindowClosedDuringTheLoadGoesAndTheFileKeepsEveryConnection)
{
    const std::string file = manyConnections(999, 43000);
    writeBytes(m_path, file);
    window().loadConfigurationOrDefaults(m_path);
    ASSERT_TRUE(pumpUntil([&] { return ZelConnection::all().size() >= 20; }));
    const HWND hwnd = window().hwnd();
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(hwnd); }, 10000));
    EXPECT_LT(ZelConnection::all().size(), 999u);
    EXPECT_EQ(readConfigurationText(written()).list, readConfigurationText(file).list);
}

} // namespace

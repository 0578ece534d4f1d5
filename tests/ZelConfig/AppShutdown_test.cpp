#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppWindowFixture.h"
#include "ScratchFolder.h"
#include "StartupTestSupport.h"
#include "ZelConfig/AppShutdown.h"
#include "ZelConfig/Configuration.h"
#include "ZelHost/TestClock.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "qv4/core/Logger.h"

using apptest::AppWindowTest;

namespace {

TEST(AppShutdown, StopsAndJoinsEveryConnection)
{
    const auto first = makeTcpConnection("127.0.0.1", 41081);
    const auto second = makeTcpConnection("127.0.0.1", 41082);
    ASSERT_TRUE(first && second);

    stopAllConnections();

    EXPECT_EQ(first->runState(), ZelConnection::kExited);
    EXPECT_EQ(second->runState(), ZelConnection::kExited);
    removeAllConnections();
}

TEST(AppShutdown, TheExitLineIsDatedAndFollowedByAnEmptyLine)
{
    ScratchFolder folder;
    qv4::appLogger.open(folder.file(L"app.log"));
    logApplicationExit(3);
    qv4::appLogger.open(L"");

    const std::string log = readBytes(folder.path() / "app.log");
    ASSERT_EQ(log.size(), 11u + 20u + 4u);
    EXPECT_EQ(log[4], '-');
    EXPECT_EQ(log.substr(10), " App exit with code 3\r\n\r\n");
}

struct ShownBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// The boxes the program showed; nobody is there to press OK.
std::vector<ShownBox> g_shownBoxes;

int WINAPI recordBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    g_shownBoxes.push_back({owner, text, caption, type});
    return IDOK;
}

class BoxRecorder
{
public:
    BoxRecorder() : m_before(setMessageBoxFunction(recordBox)) { g_shownBoxes.clear(); }
    ~BoxRecorder() { setMessageBoxFunction(m_before); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

private:
    MessageBoxFunction m_before;
};

class SaveAtClose : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_uiStyle = "main.css";
        m_owner = CreateWindowExW(0, L"STATIC", L"Настройка ЗЕЛ", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_owner);
    }
    void TearDown() override { DestroyWindow(m_owner); }

    BoxRecorder m_boxes;
    ScratchFolder m_folder;
    std::wstring m_path = m_folder.file(L"zel.default.config");
    HWND m_owner = nullptr;
};

TEST_F(SaveAtClose, ASaveThatLandsShowsNothing)
{
    saveConfigurationAtClose(m_owner, m_path);
    EXPECT_TRUE(g_shownBoxes.empty());
    EXPECT_EQ(readBytes(m_path), "\"UI.style\" = \"main.css\"\n");
}

// What keeps a save at close from landing is shown over the window, naming
// the file and the reason, and the file stays as it was.
TEST_F(SaveAtClose, ASaveThatCannotLandIsShownAndTheFileKeptByteForByte)
{
    const std::string previous = "[Peer1]\ntype = \"TCP\"\naddress = 127.0.0.1\n";
    const struct {
        const char* what;
        void (*around)(const std::wstring& path, const std::function<void()>& save);
        const wchar_t* reason;
    } cases[] = {
        {"another program holds the file for longer than a save waits",
         [](const std::wstring& path, const std::function<void()>& save) {
             TestClock clock;
             clock.setStepPerReadUs(50000);
             HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             ASSERT_NE(held, INVALID_HANDLE_VALUE);
             save();
             CloseHandle(held);
         },
         L"Ошибка 32: "},
        {"the file cannot be read and no copy of it can be kept",
         [](const std::wstring& path, const std::function<void()>& save) {
             writeBytes(path + L".bad", "an older copy");
             ASSERT_FALSE(loadConfiguration(path));
             g_uiStyle = "dark.css";
             save();
             std::filesystem::remove(path + L".bad");
         },
         L"Часть файла не удалось прочитать"},
    };
    for (const auto& c : cases) {
        g_shownBoxes.clear();
        writeBytes(m_path, previous);
        c.around(m_path, [&] { saveConfigurationAtClose(m_owner, m_path); });

        ASSERT_EQ(g_shownBoxes.size(), 1u) << c.what;
        const ShownBox& box = g_shownBoxes.front();
        EXPECT_EQ(box.owner, m_owner) << c.what;
        EXPECT_EQ(box.caption, L"Настройка ЗЕЛ") << c.what;
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR)) << c.what;
        EXPECT_NE(box.text.find(m_path), std::wstring::npos) << c.what;
        EXPECT_NE(box.text.find(c.reason), std::wstring::npos) << c.what;
        EXPECT_EQ(readBytes(m_path), previous) << c.what;
    }
    removeAllConnections();
}

} // namespace

// The window saves as it closes; a save that fails is shown over it.
TEST_F(AppWindowTest, ASaveThatFailsAsTheWindowClosesIsShownOverIt)
{
    BoxRecorder boxes;
    ScratchFolder folder;
    const std::wstring path = folder.file(L"missing\\zel.default.config");
    AppWindowTestAccess::configPath(window()) = path;

    const HWND hwnd = window().hwnd();
    SendMessageW(hwnd, WM_CLOSE, 0, 0);

    ASSERT_EQ(g_shownBoxes.size(), 1u);
    EXPECT_EQ(g_shownBoxes[0].owner, hwnd);
    EXPECT_EQ(g_shownBoxes[0].caption, L"Настройка ЗЕЛ");
    EXPECT_NE(g_shownBoxes[0].text.find(path), std::wstring::npos);
    EXPECT_NE(g_shownBoxes[0].text.find(L"Ошибка 3: "), std::wstring::npos) << g_shownBoxes[0].text;
    EXPECT_FALSE(IsWindow(hwnd));
}

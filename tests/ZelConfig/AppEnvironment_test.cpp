/*
 * Tests setUpEnvironmentUnder and setUpEnvironment. They build the data root and log folder under
 * a profile folder, point the connection log and device cache there, and open the application log
 * with its start lines. The fixture's profile folder has a name that mixes Cyrillic and Chinese.
 * TearDown closes the log and empties each global the setup filled, so tests never see each
 * other's state. The last two tests check the application id and folderOfPath.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ScratchFolder.h"
#include "ZelConfig/AppEnvironment.h"
#include "ZelConfig/AppPaths.h"
#include "ZelConfig/ApplicationId.h"
#include "ZelHost/ZelHostFolders.h"
#include "qv4/core/Logger.h"

namespace {

class AppEnvironment : public ::testing::Test
{
protected:
    // A profile folder whose name the ANSI code page cannot write.
    AppEnvironment() { std::filesystem::create_directories(m_localAppData); }

    void TearDown() override
    {
        qv4::appLogger.open(L"");
        setConnectionLogFolder("");
        setDeviceCacheFolder("");
        SetUnhandledExceptionFilter(nullptr);
        g_dataRoot.clear();
        g_dumpDir.clear();
    }

    ScratchFolder m_appData;
    std::filesystem::path m_localAppData = m_appData.path() / L"Пользователь 中文";
};

TEST_F(AppEnvironment, MakesTheFoldersAndOpensTheLogWithItsStartLines)
{
    // The build text is only copied into the log's second line; it is not parsed.
    setUpEnvironmentUnder(m_localAppData.wstring(), L"TolvekZELConfig", "Oct 30 2023 12:47:45");

    const std::filesystem::path root = m_localAppData / "Tolvek" / "Zel";
    const std::filesystem::path logs = root / "TolvekZELConfig" / "logs";
    EXPECT_EQ(g_dataRoot, m_localAppData.wstring() + L"\\Tolvek\\Zel");
    EXPECT_EQ(g_dumpDir, g_dataRoot + L"\\TolvekZELConfig\\logs");
    EXPECT_TRUE(std::filesystem::is_directory(root / "Devices"));
    EXPECT_TRUE(std::filesystem::is_directory(logs));
    EXPECT_EQ(deviceCacheFolder(), g_dataRoot + L"\\Devices");
    EXPECT_EQ(connectionLogFolder(), g_dumpDir);

    qv4::appLogger.open(L""); // flushes and lets the file be read
    const std::string log = readBytes(logs / "zel-config.log");
    // 'YYYY-MM-DD ' then the id; the build line has no prefix.
    ASSERT_GT(log.size(), 11u);
    // log[4] is the dash after the year, and substr(10) begins at the blank after the date.
    EXPECT_EQ(log[4], '-');
    EXPECT_EQ(log.substr(10), " TolvekZELConfig started\r\nApplication built on Oct 30 2023 12:47:45\r\n");
}

TEST_F(AppEnvironment, TheLogIsAppendedToAcrossStarts)
{
    // Two setups in a row under one folder: the second must append to the log the first one
    // opened, not truncate it.
    setUpEnvironmentUnder(m_localAppData.wstring(), L"TolvekZELConfig", "first");
    setUpEnvironmentUnder(m_localAppData.wstring(), L"TolvekZELConfig", "second");
    qv4::appLogger.open(L"");
    const std::string log = readBytes(m_localAppData / "Tolvek/Zel/TolvekZELConfig/logs/zel-config.log");
    EXPECT_NE(log.find("built on first\r\n"), std::string::npos);
    EXPECT_NE(log.find("built on second\r\n"), std::string::npos);
}

TEST_F(AppEnvironment, TheRealLocalApplicationDataFolderHoldsTheDataRoot)
{
    // Uses the machine's real local application data folder, so only the suffix and the existence
    // of the log folder can be checked.
    setUpEnvironment(kApplicationId, "now");
    EXPECT_GT(g_dataRoot.size(), std::wstring(L"\\Tolvek\\Zel").size());
    EXPECT_TRUE(g_dataRoot.ends_with(L"\\Tolvek\\Zel"));
    EXPECT_TRUE(std::filesystem::is_directory(g_dumpDir));
}

TEST(ApplicationId, TheConfiguratorsIdAndLogName)
{
    EXPECT_STREQ(kApplicationId, L"TolvekZELConfig");
    EXPECT_STREQ(kApplicationLogName, L"\\zel-config.log");
}

TEST(ProgramFolder, IsThePathUpToItsLastBackslash)
{
    // The trailing backslash is kept. A path with no backslash gives an empty folder, and a path
    // in the root gives just the backslash.
    EXPECT_EQ(folderOfPath(L"C:\\Programs\\Zel\\Tolvek-ZEL-Config.exe"), L"C:\\Programs\\Zel\\");
    EXPECT_EQ(folderOfPath(L"Tolvek-ZEL-Config.exe"), L"");
    EXPECT_EQ(folderOfPath(L"\\a.exe"), L"\\");
}

} // namespace

/*
 * Runs the configurator executable end to end. One test starts and closes it through
 * runProgramSmokeTest. The other points LocalAppData at a folder named with Cyrillic and CJK
 * characters and runs the program twice. After each run the exit code must be 0 and the
 * configuration file must be byte for byte unchanged. No .bad copy may appear, zel-config.log must
 * hold two load successes and two exit lines counted by occurrences, and another file in the same
 * logs folder must report a connection.
 */
#include "ProgramSmoke.h"

#include <vector>

namespace {

TEST(ProgramSmoke, TheConfiguratorStartsAndEndsInOrder)
{
    runProgramSmokeTest({L"Tolvek-ZEL-Config.exe", L"Настройка ЗЕЛ", "TolvekZELConfig", "zel-config.log"});
}

// Counts overlapping matches, because after a hit the search restarts one character past it: "aa"
// occurs twice in "aaa". An empty part matches at every position up to the end, so it occurs 4
// times in "abc".
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A user whose profile folder the ANSI code page cannot write: every run
// reads the configuration whole and leaves it as it was, and the logs are
// written.
TEST(ProgramSmoke, AProfileFolderOutsideTheAnsiCodePageKeepsTheConfigurationFromRunToRun)
{
    ScratchFolder profile;
    const std::filesystem::path localAppData = profile.path() / L"Пользователь 中文";
    const std::filesystem::path root = localAppData / "Tolvek" / "Zel";
    std::filesystem::create_directories(root);
    const std::filesystem::path config = root / "zel.default.config";
    const std::string configured =
        "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41092\nendpoints = [17]\n";
    writeBytes(config, configured);

    // Built before the loop and destroyed at the end of the test, so both runs and the log checks
    // use the same redirected folder.
    LocalAppDataRedirect redirect(localAppData.wstring());
    for (int run = 1; run <= 2; ++run) {
        // Starts at 99 so that a run which never sets the exit code cannot pass the check for 0.
        DWORD exitCode = 99;
        runAndCloseProgram({L"Tolvek-ZEL-Config.exe", L"Настройка ЗЕЛ", "TolvekZELConfig", "zel-config.log"},
                           exitCode);
        // A fatal failure inside runAndCloseProgram stops the loop here, before the file of a
        // program that may not have run is compared.
        ASSERT_FALSE(HasFatalFailure()) << "run " << run;
        EXPECT_EQ(exitCode, 0u) << "run " << run;
        EXPECT_EQ(readBytes(config), configured) << "run " << run;
    }
    EXPECT_FALSE(std::filesystem::exists(root / "zel.default.config.bad"));

    const std::filesystem::path logs = root / "TolvekZELConfig" / "logs";
    const std::string log = readBytes(logs / "zel-config.log");
    // Both runs write into one log file, so each line is expected once per run; the \r\n ending
    // keeps a longer line from matching.
    EXPECT_EQ(occurrences(log, "Loading configuration succeeded\r\n"), 2u) << log;
    EXPECT_EQ(occurrences(log, " App exit with code 0\r\n"), 2u) << log;
    std::vector<std::string> trafficLogs;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
        if (entry.path().filename() != "zel-config.log")
            trafficLogs.push_back(readBytes(entry.path()));
    ASSERT_FALSE(trafficLogs.empty()) << "no traffic log";
    EXPECT_NE(trafficLogs.front().find("Connected\r\n"), std::string::npos) << trafficLogs.front();
}

} // namespace

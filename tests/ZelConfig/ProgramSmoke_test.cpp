#include "ProgramSmoke.h"

#include <optional>
#include <vector>

namespace {

TEST(ProgramSmoke, TheConfiguratorStartsAndEndsInOrder)
{
    runProgramSmokeTest({L"Tolvek-ZEL-Config.exe", L"Настройка ЗЕЛ", "TolvekZELConfig", "zel-config.log"});
}

// Points the profile's local application-data folder of the prefix, which
// every program in it shares, at another folder while it lives.
class LocalAppDataRedirect
{
public:
    explicit LocalAppDataRedirect(const std::wstring& folder)
    {
        for (Key& key : m_keys) {
            key.before = read(key);
            RegSetKeyValueW(HKEY_CURRENT_USER, key.path, L"Local AppData", key.type, folder.c_str(),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        }
    }
    ~LocalAppDataRedirect()
    {
        for (const Key& key : m_keys) {
            if (key.before)
                RegSetKeyValueW(HKEY_CURRENT_USER, key.path, L"Local AppData", key.type, key.before->c_str(),
                                static_cast<DWORD>((key.before->size() + 1) * sizeof(wchar_t)));
            else
                RegDeleteKeyValueW(HKEY_CURRENT_USER, key.path, L"Local AppData");
        }
    }
    LocalAppDataRedirect(const LocalAppDataRedirect&) = delete;
    LocalAppDataRedirect& operator=(const LocalAppDataRedirect&) = delete;

private:
    struct Key {
        const wchar_t* path;
        DWORD type;
        std::optional<std::wstring> before;
    };

    static std::optional<std::wstring> read(const Key& key)
    {
        wchar_t value[MAX_PATH] = {};
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, key.path, L"Local AppData", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                         nullptr, value, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(value);
    }

    Key m_keys[2] = {
        {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", REG_EXPAND_SZ, {}},
        {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", REG_SZ, {}},
    };
};

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A user whose profile folder the ANSI code page cannot write: every run
// reads the configuration the run before saved, and the logs are written.
TEST(ProgramSmoke, AProfileFolderOutsideTheAnsiCodePageKeepsTheConfigurationFromRunToRun)
{
    ScratchFolder profile;
    const std::filesystem::path localAppData = profile.path() / L"Пользователь 中文";
    const std::filesystem::path root = localAppData / "Tolvek" / "Zel";
    std::filesystem::create_directories(root);
    const std::filesystem::path config = root / "zel.default.config";
    writeBytes(config, "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41092\nendpoints = [17]\n");
    const std::string peer = "[Peer1]\n\taddress = \"127.0.0.1\"\n\tendpoints = [17]\n\tport = 41092\n";

    LocalAppDataRedirect redirect(localAppData.wstring());
    for (int run = 1; run <= 2; ++run) {
        DWORD exitCode = 99;
        runAndCloseProgram({L"Tolvek-ZEL-Config.exe", L"Настройка ЗЕЛ", "TolvekZELConfig", "zel-config.log"},
                           exitCode);
        ASSERT_FALSE(HasFatalFailure()) << "run " << run;
        EXPECT_EQ(exitCode, 0u) << "run " << run;
        EXPECT_NE(readBytes(config).find(peer), std::string::npos) << "run " << run << ": " << readBytes(config);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "zel.default.config.bad"));

    const std::filesystem::path logs = root / "TolvekZELConfig" / "logs";
    const std::string log = readBytes(logs / "zel-config.log");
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

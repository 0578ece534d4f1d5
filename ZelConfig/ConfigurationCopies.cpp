#include "ZelConfig/ConfigurationCopies.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "qv4/core/Clock.h"
#include "qv4/core/Logger.h"
#include "qv4/core/SharedFile.h"

namespace {

constexpr wchar_t kCopyEnd[] = L".bad";

std::wstring copyStart(const std::wstring& file)
{
    return std::filesystem::path(file).filename().wstring() + L".";
}

// "<file>.20261216-041805-123.bad": the local time, so that the names sort
// by age; "-2", "-3"... when one of that time is there already.
std::wstring newCopyPath(const std::wstring& file)
{
    const qv4::LocalTime now = qv4::nowLocalTime();
    wchar_t stamp[32];
    std::swprintf(stamp, std::size(stamp), L"%04u%02u%02u-%02u%02u%02u-%03u", now.year, now.month, now.day, now.hour,
                  now.minute, now.second, now.milliseconds);
    std::wstring path = file + L"." + stamp + kCopyEnd;
    for (int n = 2; std::filesystem::exists(path); ++n)
        path = file + L"." + stamp + L"-" + std::to_wstring(n) + kCopyEnd;
    return path;
}

} // namespace

std::vector<std::wstring> keptConfigurationCopies(const std::wstring& file)
{
    std::vector<std::wstring> copies;
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    const std::wstring start = copyStart(file);
    const std::wstring end = kCopyEnd;
    std::error_code error;
    for (std::filesystem::directory_iterator each(folder.empty() ? "." : folder, error), last; !error && each != last;
         each.increment(error)) {
        const std::wstring name = each->path().filename().wstring();
        if (name.size() > start.size() + end.size() && name.starts_with(start) && name.ends_with(end))
            copies.push_back(each->path().wstring());
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::wstring keepConfigurationCopy(const std::wstring& file, const std::string& bytes)
{
    std::vector<std::wstring> copies = keptConfigurationCopies(file);
    std::string newest;
    if (!copies.empty() && qv4::readFileContent(copies.back(), newest) == 0 && newest == bytes)
        return copies.back();
    const std::wstring copy = newCopyPath(file);
    if (const std::uint32_t error = qv4::replaceFileContent(copy, bytes); error != 0) {
        qv4::appLogger.startLine() << L"The configuration could not be copied to " << copy << L" (system error "
                                   << error << L")" << std::endl;
        return std::wstring();
    }
    qv4::appLogger.startLine() << L"The configuration as it was is kept as " << copy << std::endl;
    copies.push_back(copy);
    while (copies.size() > kKeptConfigurationCopies) {
        std::error_code error;
        std::filesystem::remove(copies.front(), error);
        qv4::appLogger.startLine() << L"The oldest kept copy " << copies.front()
                                   << (error ? L" could not be removed" : L" removed") << std::endl;
        copies.erase(copies.begin());
    }
    return copy;
}

/*
 * Maps an access level to its page text through two fixed tables indexed by the level; any level
 * outside 0..max yields an empty string instead of an index past the table.
 */
#include "ZelConfig/AccessLevelText.h"

namespace {

const wchar_t* const kTcpTexts[kMaxTcpAccessLevel + 1] = {
    L"Отключен",
    L"Только чтение состояний",
    L"Чтение состояний и настроек",
    L"Полный доступ",
};

const wchar_t* const kHardwareTexts[kMaxHardwareAccessLevel + 1] = {
    L"Нет доступа",
    L"Ограниченный доступ",
    L"Полный доступ",
};

} // namespace

std::wstring tcpAccessText(int level)
{
    // The range check guards the array read: levels -1 or 4 both give "".
    return level >= 0 && level <= kMaxTcpAccessLevel ? kTcpTexts[level] : L"";
}

std::wstring hardwareAccessText(int level)
{
    return level >= 0 && level <= kMaxHardwareAccessLevel ? kHardwareTexts[level] : L"";
}

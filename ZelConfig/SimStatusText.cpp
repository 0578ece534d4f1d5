/*
 * Maps the modem's state bytes and error codes to the texts shown on the SIM tab. The PIN,
 * activity and registration states go through lookUp over small code tables, and signal quality is
 * scaled to a percentage. The error code has its own search, whose fallback is the code's decimal
 * number instead of "---".
 */
#include "ZelConfig/SimStatusText.h"

#include "qv4/core/NumberText.h"

namespace {

// The text for any code that no table knows and for a signal value outside the reported range.
const wchar_t kUnknown[] = L"---";
// The code that the two unknown bytes of a state never read make.
constexpr int kCmeErrorNeverRead = 0xFEFE;

// One row of a code table; text points at a string literal.
struct CodeText
{
    int code;
    const wchar_t* text;
};

// Searches the rows in order and returns the text of the first matching one, else otherwise. N
// comes from the array type, so adding a row needs no count changed.
template <std::size_t N>
std::wstring lookUp(const CodeText (&table)[N], int code, const wchar_t* otherwise)
{
    for (const CodeText& entry : table) {
        if (entry.code == code)
            return entry.text;
    }
    return otherwise;
}

// Codes 0 to 6; any other byte, a state never read among them, gives "---".
const CodeText kPinStates[] = {
    {0, L"PIN-код не требуется"},    {1, L"PIN-код введен"},          {2, L"PUK-код введен"},
    {3, L"Требуется ввод PIN-кода"}, {4, L"Требуется ввод PUK-кода"}, {5, L"PIN-код не установлен"},
    {6, L"PUK-код не установлен"},
};

// Activity 1 has no row, so it gives "---" like any unknown code.
const CodeText kActivities[] = {
    {0, L"Готов к работе"},
    {2, L"Не определено"},
    {3, L"Входящий вызов"},
    {4, L"Голосовое соединение"},
};

const CodeText kRegistrations[] = {
    {0, L"Не зарегистрировано"}, {1, L"В сети"},        {2, L"Поиск сети"},
    {3, L"Отклонено"},           {4, L"Не определено"}, {5, L"В роуминге"},
};

// 3GPP TS 27.007 +CME ERROR codes, with a few modem-specific ones (256 up).
const CodeText kCmeErrors[] = {
    {0, L"Phone failure"},
    {1, L"No connection to phone"},
    {2, L"Phone adapter link reserved"},
    {3, L"Operation not allowed"},
    {4, L"Operation not supported"},
    {5, L"PH_SIM PIN required"},
    {6, L"PH_FSIM PIN required"},
    {7, L"PH_FSIM PUK required"},
    {10, L"SIM not inserted"},
    {11, L"SIM PIN required"},
    {12, L"SIM PUK required"},
    {13, L"SIM failure"},
    {14, L"SIM busy"},
    {15, L"SIM wrong"},
    {16, L"Incorrect password"},
    {17, L"SIM PIN2 required"},
    {18, L"SIM PUK2 required"},
    {20, L"Memory full"},
    {21, L"Invalid index"},
    {22, L"Not found"},
    {23, L"Memory failure"},
    {24, L"Text string too long"},
    {25, L"Invalid characters in text string"},
    {26, L"Dial string too long"},
    {27, L"Invalid characters in dial string"},
    {30, L"No network service"},
    {31, L"Network timeout"},
    {32, L"Network not allowed, emergency calls only"},
    {40, L"Network personalization PIN required"},
    {41, L"Network personalization PUK required"},
    {42, L"Network subset personalization PIN required"},
    {43, L"Network subset personalization PUK required"},
    {44, L"Service provider personalization PIN required"},
    {45, L"Service provider personalization PUK required"},
    {46, L"Corporate personalization PIN required"},
    {47, L"Corporate personalization PUK required"},
    {48, L"PH - SIM PUK required"},
    {100, L"Unknown error"},
    {103, L"Illegal MS"},
    {106, L"Illegal ME"},
    {107, L"GPRS services not allowed"},
    {111, L"PLMN not allowed"},
    {112, L"Location area not allowed"},
    {113, L"Roaming not allowed in this location area"},
    {126, L"Operation temporary not allowed"},
    {132, L"Service operation not supported"},
    {133, L"Requested service option not subscribed"},
    {134, L"Service option temporary out of order"},
    {148, L"Unspecified GPRS error"},
    {149, L"PDP authentication failure"},
    {150, L"Invalid mobile class"},
    {256, L"Operation temporarily not allowed"},
    {257, L"Call barred"},
    {258, L"Phone is busy"},
    {259, L"User abort"},
    {260, L"Invalid dial string"},
    {261, L"SS not executed"},
    {262, L"SIM Blocked"},
    {263, L"Invalid block"},
    {65535, L"OK"},
};

} // namespace

std::wstring simPinStateText(std::uint8_t state)
{
    return lookUp(kPinStates, state, kUnknown);
}

std::wstring simSignalQualityText(std::uint8_t quality)
{
    constexpr std::uint8_t kBest = 31;
    constexpr std::uint8_t kNoSignal = 99;
    // The range 0 to 31 scales to a whole percent with truncation: 31 gives 100%, 15 gives 1500 /
    // 31 = 48%, and 0 gives 0%.
    if (quality <= kBest)
        return qv4::decimalText(static_cast<std::int32_t>(quality * 100 / kBest)) + L"%";
    if (quality == kNoSignal)
        return L"нет сигнала";
    // The values 32 to 98 and 100 to 255 lie outside the reported range.
    return kUnknown;
}

std::wstring simActivityText(std::uint8_t activity)
{
    return lookUp(kActivities, activity, kUnknown);
}

std::wstring simRegistrationText(std::uint8_t registration)
{
    return lookUp(kRegistrations, registration, kUnknown);
}

std::wstring cmeErrorText(int code)
{
    // This is checked before the table and the decimal fallback, so a state never read shows "---"
    // rather than a number.
    if (code == kCmeErrorNeverRead)
        return kUnknown;
    for (const CodeText& entry : kCmeErrors) {
        if (entry.code == code)
            return entry.text;
    }
    // A code without a row is shown as its decimal number, so an unlisted error still says which
    // one it was.
    return qv4::decimalText(static_cast<std::int32_t>(code));
}

/*
 * Converts between a signed count of quarter hours and its "+H:MM" text. In both directions the
 * sign applies to hours and minutes together.
 */
#include "ZelConfig/TimeZoneText.h"

#include <cstdlib>

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"

std::wstring timeZoneText(std::int8_t quarterHours)
{
    const int q = quarterHours;
    // Sign and magnitude are split so that -2 gives "-0:30": abs(-2)/4 = 0 hours and abs(-2 %
    // 4)*15 = 30 minutes.
    return qv4::format(L"%1%2:%03", q < 0 ? L"-" : L"+", qv4::decimalText(static_cast<std::int32_t>(std::abs(q) / 4)),
                       qv4::decimalText(static_cast<std::int32_t>(std::abs(q % 4) * 15)));
}

bool parseTimeZoneText(qv4::TextCursor<wchar_t> cursor, std::int8_t& quarterHours)
{
    const bool negative = cursor.skipChar(L'-');
    if (!negative)
        cursor.skipChar(L'+');
    std::uint32_t hours = 0;
    std::uint32_t minutes = 0;
    if (!cursor.parseUInt32(hours) || !cursor.skipChar(L':') || !cursor.parseUInt32(minutes) || !cursor.isEmpty())
        return false;
    // Zones run from -14:00 to +13:45.
    const std::int64_t h = negative ? -static_cast<std::int64_t>(hours) : hours;
    // The hours are widened to 64 bits before the sign is applied, so a huge hours value cannot
    // wrap back into range.
    if (h < -14 || h > 13)
        return false;
    if (minutes != 0 && minutes != 15 && minutes != 30 && minutes != 45)
        return false;
    const std::int64_t quarters = static_cast<std::int64_t>(minutes / 15);
    // With "-0:30", h is 0, and the minus survives only through negative: 0*4 - 2 = -2.
    quarterHours = static_cast<std::int8_t>(h * 4 + (negative ? -quarters : quarters));
    return true;
}

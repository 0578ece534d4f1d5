/*
 * Turns a device's uptime registers into display text. It prefers the millisecond count of
 * registers 112..115 and falls back to the coarse register 101 only when any of those four
 * readings is missing.
 */
#include "ZelConfig/UptimeText.h"

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"

namespace {

constexpr uint16_t kStatusPastCount = 0x8;
constexpr uint16_t kCoarseUptimeOverflow = 0xFFFF;
constexpr uint32_t kCoarseUptimeUnitMs = 4096;
constexpr uint32_t kMsPerMinute = 60000;

bool hasAllStatusRegisters(const RegisterReadings& status)
{
    // This check runs first so that the at() calls below only ask for keys that are cached.
    for (uint16_t i = 0; i < kUptimeRegisterCount; ++i) {
        if (status.count(static_cast<uint16_t>(kUptimeStatusRegister + i)) == 0)
            return false;
    }
    return true;
}

} // namespace

std::wstring uptimeMinutesText(uint32_t minutes)
{
    const uint32_t hours = minutes / 60;
    const uint32_t days = hours / 24;
    std::wstring text;
    if (hours >= 24)
        text = qv4::format(L"%1д ", qv4::decimalText(days));
    // For 1565 minutes: hours 26 and days 1, giving "1д 2ч 05мин".
    return text + qv4::format(L"%1ч %02мин", qv4::decimalText(hours % 24), qv4::decimalText(minutes % 60));
}

std::wstring uptimeText(const RegisterReadings& status, const RegisterReadings& coarse)
{
    if (hasAllStatusRegisters(status)) {
        // This is checked before 114..115 are read, because once the 32-bit count has passed its
        // limit (about 49.7 days) those registers no longer give the uptime.
        if ((status.at(kUptimeStatusRegister).value & kStatusPastCount) != 0)
            return L"более 49 дней";
        const uint32_t ms = (static_cast<uint32_t>(status.at(kUptimeStatusRegister + 2).value) << 16) |
                            status.at(kUptimeStatusRegister + 3).value;
        return uptimeMinutesText(ms / kMsPerMinute);
    }
    const auto reading = coarse.find(kCoarseUptimeRegister);
    if (reading == coarse.end())
        return L"неизвестно";
    if (reading->second.value == kCoarseUptimeOverflow)
        return L"более 3 дней";
    // The value is widened to 32 bits before the multiply, because 0xFFFE*4096 would not fit in
    // 16. For example, 15 units give 61440 ms, which is 1 minute.
    return uptimeMinutesText(static_cast<uint32_t>(reading->second.value) * kCoarseUptimeUnitMs / kMsPerMinute);
}

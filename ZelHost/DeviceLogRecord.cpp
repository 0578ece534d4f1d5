/*
 * Builds log records from the device's raw bytes and formats their absolute times. fromDevice
 * copies the 16 bytes, derives the ordering key from the sequence number and works out a time from
 * the record alone. Times are local calendar seconds as mktime gives them, with 0 meaning unknown.
 */
#include "ZelHost/DeviceLogRecord.h"

#include <cstring>
#include <ctime>
#include <cwchar>

#include "ZelHost/PackedTime.h"

namespace {

// The C runtime converts times up to the end of the year 3000; a day less
// leaves room for any time zone. A damaged cache line may hold anything.
constexpr std::int64_t kLastConvertibleTime = 32503593600;

std::int64_t ownAbsoluteTime(const DeviceLogRecord& r)
{
    // Event 64 carries its start date in parameter bytes 0-5, with the year counted from 2000.
    // Other records need the packed-time flag; without it the time word is a millisecond counter
    // and the time stays unknown.
    if (r.eventCode() == LogEventCode::kDeviceStart)
        return localCalendarSeconds(2000 + r.param(0), r.param(1), r.param(2), r.param(3), r.param(4),
                                    r.param(5));
    if ((r.flags() & DeviceLogRecord::kFlagPackedTime) != 0) {
        const DeviceDateTime t = unpackTime(r.timeWord());
        return localCalendarSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
    }
    return 0;
}

} // namespace

std::int64_t localCalendarSeconds(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Daylight saving is fixed at 0, so mktime does not guess it and the same fields always give
    // the same seconds.
    t.tm_isdst = 0;
    const std::time_t seconds = std::mktime(&t);
    // mktime's failure value of -1 becomes 0, the record's mark of an unknown time.
    return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(seconds);
}

DeviceLogRecord DeviceLogRecord::fromDevice(const std::uint8_t* bytes)
{
    DeviceLogRecord r;
    std::memcpy(r.m_bytes.data(), bytes, kSize);
    // For example, sequence 300 gives key 300 × 16 = 4800.
    r.m_key = static_cast<std::int32_t>(r.sequence()) * kKeyStep;
    r.m_absTime = ownAbsoluteTime(r);
    return r;
}

std::wstring DeviceLogRecord::timeText() const
{
    // Values 0 and 1 count as unknown. Values past the limit give empty text instead of reaching
    // the runtime's conversion.
    if (m_absTime < 2 || m_absTime > kLastConvertibleTime)
        return {};
    const std::time_t seconds = static_cast<std::time_t>(m_absTime);
    std::tm local{};
    if (localtime_s(&local, &seconds) != 0)
        return {};
    wchar_t text[32];
    const std::size_t n = std::wcsftime(text, sizeof text / sizeof text[0], L"%d.%m.%Y %H:%M:%S", &local);
    return std::wstring(text, n);
}

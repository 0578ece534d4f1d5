/*
 * Converts between calendar fields and the packed device time, and formats it for display. Packing
 * shifts the fields in from the month count down to the seconds, and unpacking masks them back
 * out.
 */
#include "ZelHost/PackedTime.h"

#include "qv4/core/Clock.h"

namespace {

// Months from January 2000 of January 2020, plus one for months counted from 1.
constexpr std::uint32_t kMonthsBefore2020 = 20 * 12 + 1;
constexpr std::uint32_t kUnitsPerYear = 12u << 22;

} // namespace

PackedTime packTime(const DeviceDateTime& time)
{
    // For 5 March 2024: 3 + 24 * 12 - 241 = 50 months.
    std::uint32_t months = static_cast<std::uint32_t>(time.month) +
                           static_cast<std::uint8_t>(time.year - 2000) * 12u - kMonthsBefore2020;
    std::uint32_t v = months << 5 | static_cast<std::uint32_t>(time.day);
    v = v << 5 | static_cast<std::uint32_t>(time.hour);
    v = v << 6 | static_cast<std::uint32_t>(time.minute);
    return v << 6 | static_cast<std::uint32_t>(time.second);
}

DeviceDateTime unpackTime(PackedTime value)
{
    DeviceDateTime t;
    // kUnitsPerYear is twelve months at bit 22, so 50 months gives the year 2020 + 4 and the month
    // 50 % 12 + 1 = 3.
    t.year = 2020 + static_cast<int>(value / kUnitsPerYear);
    t.month = static_cast<int>((value >> 22) % 12) + 1;
    t.day = static_cast<int>((value >> 17) & 0x1F);
    t.hour = static_cast<int>((value >> 12) & 0x1F);
    t.minute = static_cast<int>((value >> 6) & 0x3F);
    t.second = static_cast<int>(value & 0x3F);
    return t;
}

PackedTime packDeviceTime()
{
    const qv4::LocalTime now = qv4::nowLocalTime();
    return packTime({now.year, now.month, now.day, now.hour, now.minute, now.second});
}

qv4::FixedText<20> formatPackedTime(PackedTime value)
{
    qv4::FixedText<20> text;
    // Only zero is treated as unset; any other value is decoded as it stands.
    if (value == 0) {
        text.appendCStr("n/a");
        return text;
    }
    const DeviceDateTime t = unpackTime(value);
    // The year is written without padding, and each other part as two digits after its separator.
    text.appendDecimal(static_cast<std::uint32_t>(t.year), 0);
    const struct {
        char separator;
        int value;
    } parts[] = {{'/', t.month}, {'/', t.day}, {'-', t.hour}, {':', t.minute}, {':', t.second}};
    for (const auto& part : parts) {
        text.appendChar(part.separator);
        text.appendDecimal(static_cast<std::uint32_t>(part.value), 2);
    }
    return text;
}

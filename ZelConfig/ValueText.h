#pragma once
// The fixed text forms in which the device pages show values, and the two
// grammars (IPv4 address, schedule time) by which the form readers read
// them back.
#include <cstdint>
#include <string>

#include "qv4/core/StringRef.h"
#include "qv4/core/TextCursor.h"
#include "ZelHost/ByteBlock.h"
#include "ZelHost/PackedTime.h"

// "192.168.1.240": byte 0 first, unpadded.
std::wstring ipv4Text(const Ipv4Address& address);
// "00:1A:2B:3C:4D:5E": narrow ASCII, upper-case digits.
std::string macText(const MacAddress& mac);

// A schedule time holds the hour in its high byte (0xFF: every hour) and the
// minute in its low byte: "07:30", or "*:05" for every hour.
std::wstring scheduleTimeText(std::uint16_t time);
constexpr std::uint8_t kEveryHour = 0xFF;

// value / 10^decimals with exactly that many decimals: (25, 1) gives "2.5".
std::wstring fixedPointText(int value, std::uint8_t decimals);

// "сегодня в 9:05", "вчера в 23:40", "14.03 в 7:00" in the current year,
// "2022.03.07 в 7:00" in another one; relative to today's local date.
std::wstring formatPackedTimeRelative(PackedTime time);
std::wstring formatPackedTimeRelative(PackedTime time, const DeviceDateTime& today);

// A small state cell: <div class="cssClass">text as HTML</div>, with two
// no-break spaces for an empty text.
std::wstring divText(const qv4::StringRef& text, const qv4::StringRef& cssClass);

// The form readers' blanks: code units 1 to 32 (a NUL is not blank).
bool isFormBlank(wchar_t c);
// The text without blanks at either end.
qv4::TextCursor<wchar_t> trimBlanks(qv4::TextCursor<wchar_t> text);

// The whole (trimmed) text as a dotted IPv4 address; blanks may stand
// around each dot, not inside a number.
bool parseIPv4Text(qv4::TextCursor<wchar_t> text, Ipv4Address& address);
// The whole (trimmed) text as "H:MM" (hour 0..24, 24 read as 0, minute
// 0..59) or "*:MM" (hour kEveryHour).
bool parseScheduleTimeText(qv4::TextCursor<wchar_t> text, std::uint8_t& hour, std::uint8_t& minute);

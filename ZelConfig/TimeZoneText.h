#pragma once
// The device's time zone, a signed count of quarter hours, as the Ethernet
// tab shows and reads it: "+3:00" for 12, "-0:30" for -2.
#include <cstdint>
#include <string>

#include "qv4/core/TextCursor.h"

std::wstring timeZoneText(std::int8_t quarterHours);
// An optional sign, hours, one ':' and minutes, nothing else (the text comes
// trimmed); hours -14..13 and minutes 0, 15, 30 or 45. quarterHours is set
// only on success.
bool parseTimeZoneText(qv4::TextCursor<wchar_t> text, std::int8_t& quarterHours);

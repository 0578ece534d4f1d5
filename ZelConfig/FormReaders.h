#pragma once
// The form readers of the device pages. Each reads a field's text, trimmed
// of blanks (code units 1 to 32), requires the whole of it to parse, marks
// the field with "errhilite" when it does not validate and clears the mark
// when it does, and stores the value (when the out pointer is given) only
// when valid. A locked field (a read-only <input>, a disabled <select>)
// never shows the mark.
#include <cstdint>
#include <string>

#include "qv4/nt/NtHtmlElement.h"
#include "ZelConfig/InputField.h"
#include "ZelHost/ByteBlock.h"

// The attribute in which a device-backed field keeps the read revision of the
// block or string it was filled from (ZelEndpoint::blockReadRevision).
inline constexpr wchar_t kFieldReadMark[] = L"data-read";

// A locked input or a disabled select (also one whose state cannot be read).
bool isLockedField(const qv4::NtHtmlElement& element);

// Adds or removes the class "errhilite"; a locked field always loses it.
// Gives the mark actually set.
bool setErrorHighlight(const qv4::NtHtmlElement& element, bool on);

// An <input>'s value, a <select>'s value, or any other element's inner text.
std::wstring fieldText(const qv4::NtHtmlElement& element);

// A signed decimal 32-bit number.
bool readIntField(const qv4::NtHtmlElement& element, std::int32_t* value);
// The same, and min <= value <= max.
bool readIntFieldInRange(const qv4::NtHtmlElement& element, int min, int max, std::int32_t* value);
bool checkIntFieldInRange(const qv4::NtHtmlElement& element, int min, int max);
// An unsigned decimal 8-bit number, without sign.
bool readByteField(const qv4::NtHtmlElement& element, std::uint8_t* value);

// These read an <input>'s value only.
// A decimal number ('.' or ',' as separator, exponent allowed), not NaN,
// min <= value <= max.
bool readDoubleFieldInRange(const InputField& field, double min, double max, double* value);
// "H:MM" or "*:MM" (hour kEveryHour).
bool readScheduleTimeField(const InputField& field, std::uint8_t* hour, std::uint8_t* minute);
// A dotted IPv4 address.
bool readIPv4Field(const InputField& field, Ipv4Address* address);

/*
 * Formats addresses, schedule times, fixed-point numbers, dates and small HTML cells for display.
 * It also parses IPv4 addresses and schedule times back from form text. Both parsers use one blank
 * rule, isFormBlank, through skipBlanks and trimBlanks, and each requires the cursor to be empty
 * at the end, so trailing text fails. Parsing writes the caller's outputs only after the whole
 * text has been accepted.
 */
#include "ZelConfig/ValueText.h"

#include "qv4/core/FixedText.h"
#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "qv4/nt/HtmlEscape.h"

using qv4::decimalText;
using qv4::format;

namespace {

using Cursor = qv4::TextCursor<wchar_t>;

std::wstring number(int value)
{
    return decimalText(static_cast<std::int32_t>(value));
}

// This skips leading blanks only: the cursor is rebuilt from the first non-blank to the same end.
void skipBlanks(Cursor& text)
{
    const wchar_t* p = text.begin();
    while (p != text.end() && isFormBlank(*p))
        ++p;
    text = Cursor(p, text.end());
}

} // namespace

std::wstring ipv4Text(const Ipv4Address& address)
{
    return format(L"%1.%2.%3.%4", number(address[0]), number(address[1]), number(address[2]), number(address[3]));
}

std::string macText(const MacAddress& mac)
{
    qv4::FixedText<40> text;
    for (size_t i = 0; i < mac.size(); ++i) {
        if (i != 0)
            text.appendChar(':');
        text.appendHex2(mac[i]);
    }
    return text.cStr();
}

std::wstring scheduleTimeText(std::uint16_t time)
{
    // For example, 0x071E gives hour 7 and minute 30, "07:30", while 0xFF05 gives "*:05".
    const int hour = time >> 8;
    const int minute = time & 0xFF;
    if (hour == kEveryHour)
        return format(L"*:%01", number(minute));
    return format(L"%01:%02", number(hour), number(minute));
}

std::wstring fixedPointText(int value, std::uint8_t decimals)
{
    const bool negative = value < 0;
    // The value is negated through int64, so the most negative int does not overflow.
    std::string digits = std::to_string(negative ? -static_cast<std::int64_t>(value) : value);
    if (decimals != 0) {
        // Zeros are padded in so that a digit stays before the point: (5, 2) gives "005", then
        // "0.05"; (-25, 1) gives "25", "2.5", "-2.5".
        if (digits.size() <= decimals)
            digits.insert(0, decimals + 1 - digits.size(), '0');
        digits.insert(digits.size() - decimals, 1, '.');
    }
    if (negative)
        digits.insert(0, 1, '-');
    // The digits are ASCII, so widening each char keeps the text.
    return std::wstring(digits.begin(), digits.end());
}

std::wstring formatPackedTimeRelative(PackedTime time)
{
    return formatPackedTimeRelative(time, unpackTime(packDeviceTime()));
}

std::wstring formatPackedTimeRelative(PackedTime time, const DeviceDateTime& today)
{
    const DeviceDateTime t = unpackTime(time);
    const bool thisMonth = t.year == today.year && t.month == today.month;
    std::wstring date;
    // "вчера" is found only within the same month: the 1st against the 31st of the month before
    // falls through to the date forms.
    if (thisMonth && t.day == today.day)
        date = L"сегодня";
    else if (thisMonth && t.day == today.day - 1)
        date = L"вчера";
    else if (t.year != today.year)
        date = format(L"%1.%02.%03", number(t.year), number(t.month), number(t.day));
    else
        date = format(L"%1.%02", number(t.day), number(t.month));
    return format(L"%1 в %2:%03", date, number(t.hour), number(t.minute));
}

std::wstring divText(const qv4::StringRef& text, const qv4::StringRef& cssClass)
{
    std::wstring html = L"<div class=\"";
    html += cssClass.toWString();
    html += L"\">";
    if (text.isEmpty())
        html += L"&nbsp;&nbsp;";
    else
        qv4::appendHtmlEscaped(html, text);
    html += L"</div>";
    return html;
}

bool isFormBlank(wchar_t c)
{
    // NUL is excluded, so a text with an embedded NUL fails the parse instead of being trimmed.
    return c >= 1 && c <= 32;
}

qv4::TextCursor<wchar_t> trimBlanks(qv4::TextCursor<wchar_t> text)
{
    skipBlanks(text);
    const wchar_t* end = text.end();
    // end[-1] is read only while end is past begin, so an all-blank text trims to an empty cursor.
    while (end != text.begin() && isFormBlank(end[-1]))
        --end;
    return Cursor(text.begin(), end);
}

bool parseIPv4Text(qv4::TextCursor<wchar_t> text, Ipv4Address& address)
{
    Ipv4Address bytes{};
    // No blanks are skipped before the first number, because the text comes trimmed.
    if (!text.parseUInt8(bytes[0]))
        return false;
    for (size_t i = 1; i < bytes.size(); ++i) {
        // Blanks may stand on either side of each dot: "10 . 0.0.1" reads as 10.0.0.1.
        skipBlanks(text);
        if (!text.skipChar(L'.'))
            return false;
        skipBlanks(text);
        if (!text.parseUInt8(bytes[i]))
            return false;
    }
    if (!text.isEmpty())
        return false;
    address = bytes;
    return true;
}

bool parseScheduleTimeText(qv4::TextCursor<wchar_t> text, std::uint8_t& hour, std::uint8_t& minute)
{
    // "H:MM" first: when both numbers are there, its ranges decide.
    Cursor clock = text;
    std::uint8_t h = 0;
    std::uint8_t m = 0;
    // A text that fails "H:MM" falls through with clock discarded, so the star form starts again
    // from the text's beginning.
    if (clock.parseUInt8(h)) {
        skipBlanks(clock);
        if (clock.skipChar(L':')) {
            skipBlanks(clock);
            if (clock.parseUInt8(m) && clock.isEmpty()) {
                // Once both numbers and the end have been read, the text is judged as "H:MM" only:
                // "25:00" fails here and is never tried as "*:MM".
                if (h > 24 || m > 59)
                    return false;
                // 24 is read as midnight: "24:00" gives hour 0.
                hour = h == 24 ? 0 : h;
                minute = m;
                return true;
            }
        }
    }
    // Then "*:MM", on the whole text: a stray hour before the star is no
    // "every hour".
    Cursor everyHour = text;
    skipBlanks(everyHour);
    if (!everyHour.skipChar(L'*'))
        return false;
    skipBlanks(everyHour);
    if (!everyHour.skipChar(L':'))
        return false;
    skipBlanks(everyHour);
    if (!everyHour.parseUInt8(m) || !everyHour.isEmpty() || m > 59)
        return false;
    hour = kEveryHour;
    minute = m;
    return true;
}

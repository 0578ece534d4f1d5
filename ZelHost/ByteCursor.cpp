/*
 * Bounded reads and trims over a byte range: reads check the bytes left and consume nothing when
 * too few remain, and trims move cur up or end down until a byte differs or the range empties.
 */
#include "ZelHost/ByteCursor.h"

namespace {

bool isBlank(std::uint8_t b)
{
    // NUL is not a blank, so blank trims stop at it.
    return b >= 1 && b <= 32;
}

} // namespace

std::uint8_t ByteCursor::readU8(std::uint8_t defaultValue)
{
    return atEnd() ? defaultValue : *cur++;
}

bool ByteCursor::readU16be(std::uint16_t& value)
{
    if (size() < 2)
        return false;
    // Bytes 12 34 give 0x1234; readU16le gives 0x3412.
    value = static_cast<std::uint16_t>(cur[0] << 8 | cur[1]);
    cur += 2;
    return true;
}

bool ByteCursor::readU16le(std::uint16_t& value)
{
    if (size() < 2)
        return false;
    value = static_cast<std::uint16_t>(cur[1] << 8 | cur[0]);
    cur += 2;
    return true;
}

bool ByteCursor::expect(std::uint8_t b)
{
    if (!peekIs(b))
        return false;
    ++cur;
    return true;
}

bool ByteCursor::peekIs(std::uint8_t b) const
{
    return !atEnd() && *cur == b;
}

void ByteCursor::skip(std::ptrdiff_t n)
{
    if (n <= 0)
        return;
    // An n at or past the bytes left stops exactly at end.
    cur = static_cast<std::size_t>(n) >= size() ? end : cur + n;
}

void ByteCursor::seek(const std::uint8_t* p)
{
    if (p >= cur && p <= end)
        cur = p;
}

void ByteCursor::trimLeadingBlanks()
{
    while (!atEnd() && isBlank(*cur))
        ++cur;
}

void ByteCursor::trimTrailingBlanks()
{
    while (!atEnd() && isBlank(end[-1]))
        --end;
}

void ByteCursor::trimLeading(std::uint8_t b)
{
    while (!atEnd() && *cur == b)
        ++cur;
}

void ByteCursor::trimTrailing(std::uint8_t b)
{
    while (!atEnd() && end[-1] == b)
        --end;
}

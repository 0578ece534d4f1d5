/*
 * Parses six hex groups with one separator kind throughout, fixed by the first separator met, with
 * blanks allowed around it. The bytes are collected locally and written to mac only after every
 * check passes.
 */
#include "ZelConfig/MacAddressText.h"

#include "ZelConfig/ValueText.h"

namespace {

void skipBlanks(qv4::TextCursor<wchar_t>& cursor)
{
    while (!cursor.isEmpty() && isFormBlank(*cursor.begin()))
        cursor = qv4::TextCursor<wchar_t>(cursor.begin() + 1, cursor.end());
}

// The separator after the first group decides the one of the whole text.
bool skipSeparator(qv4::TextCursor<wchar_t>& cursor, wchar_t& separator)
{
    skipBlanks(cursor);
    if (separator == 0) {
        if (cursor.skipChar(L':'))
            separator = L':';
        else if (cursor.skipChar(L'-'))
            separator = L'-';
        else
            return false;
    } else if (!cursor.skipChar(separator)) {
        return false;
    }
    skipBlanks(cursor);
    return true;
}

} // namespace

bool parseUnicastMacText(qv4::TextCursor<wchar_t> cursor, MacAddress& mac)
{
    MacAddress bytes{};
    wchar_t separator = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && !skipSeparator(cursor, separator))
            return false;
        if (!cursor.parseUInt8(bytes[i], 16))
            return false;
    }
    constexpr std::uint8_t kGroupBit = 0x01;
    // Leftover text, or a first byte with bit 0 set, fails. For example, 00:1A:... passes,
    // 01:1A:... is refused, and 00:1A-... fails at the separator.
    if (!cursor.isEmpty() || (bytes[0] & kGroupBit) != 0)
        return false;
    mac = bytes;
    return true;
}

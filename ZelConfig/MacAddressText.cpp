#include "ZelConfig/MacAddressText.h"

#include "ZelConfig/ValueText.h"

namespace {

void skipBlanks(qv4::TextCursor<wchar_t>& cursor)
{
    while (!cursor.isEmpty() && isFormBlank(*cursor.begin()))
        cursor = qv4::TextCursor<wchar_t>(cursor.begin() + 1, cursor.end());
}

} // namespace

bool parseUnicastMacText(qv4::TextCursor<wchar_t> cursor, MacAddress& mac)
{
    MacAddress bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            skipBlanks(cursor);
            if (!cursor.skipChar(L':'))
                return false;
            skipBlanks(cursor);
        }
        if (!cursor.parseUInt8(bytes[i], 16))
            return false;
    }
    constexpr std::uint8_t kGroupBit = 0x01;
    if (!cursor.isEmpty() || (bytes[0] & kGroupBit) != 0)
        return false;
    mac = bytes;
    return true;
}

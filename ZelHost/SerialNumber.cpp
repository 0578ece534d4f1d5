/*
 * Formats a 32-bit device serial as a year, a board code and four hex digits. A serial whose top
 * nibble is not F, or whose board byte is not in the table, comes out as eight hex digits instead.
 */
#include "ZelHost/SerialNumber.h"

namespace {

const char* boardText(std::uint32_t board)
{
    switch (board) {
    case 17: return "K7AA";
    case 33: return "K7BA";
    case 34: return "K7BB";
    case 49: return "K7CA";
    case 65: return "K7DA";
    case 81: return "K7EA";
    case 82: return "K7EB";
    default: return nullptr;
    }
}

void appendHex(std::string& out, std::uint32_t value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

} // namespace

std::string formatSerialNumber(std::uint32_t serial)
{
    std::string text;
    const char* board = serial >= 0xF0000000u ? boardText((serial >> 20) & 0xFF) : nullptr;
    if (board == nullptr) {
        // Leading zeros are kept, so 0x1A gives "0000001A".
        appendHex(text, serial, 8);
        return text;
    }
    // The year nibble is added to 2022. For 0xF2221234 the board byte 0x22 = 34 gives "K7BB" and
    // the year is 2024, so the text is "2024K7BB1234".
    text = std::to_string(2022 + ((serial >> 16) & 0xF));
    text += board;
    appendHex(text, serial & 0xFFFF, 4);
    return text;
}

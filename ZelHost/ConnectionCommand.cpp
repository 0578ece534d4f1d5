/*
 * Builds and parses the connection's command texts: a word, '@', a decimal device address, then an
 * optional '#n', '(x,y)' or '|'-separated hexadecimal packets. commandAddress reads the address
 * back out of any such text, and parsePacketCommand turns a packet command into byte vectors,
 * changing its outputs only when the whole text parses.
 */
#include "ZelHost/ConnectionCommand.h"

#include "qv4/core/TextCursor.h"

namespace {

using Cursor = qv4::TextCursor<char>;

// A hexadecimal digit's value; -1 for any other character.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads word '@' address; the cursor then stands after the address.
bool parseWordAddress(Cursor& cursor, std::string_view word, std::uint8_t& address)
{
    // The word must be followed directly by '@', so a longer word that starts with it is refused.
    if (cursor.size() < word.size() + 1 || std::string_view(cursor.begin(), word.size()) != word)
        return false;
    Cursor rest(cursor.begin() + word.size(), cursor.end());
    if (!rest.skipChar('@') || !rest.parseUInt8(address))
        return false;
    // The caller's cursor moves only when both the '@' and the address were read.
    cursor = rest;
    return true;
}

} // namespace

std::string addressedText(std::string_view word, std::uint8_t address)
{
    std::string text(word);
    text += '@';
    text += std::to_string(address);
    return text;
}

std::uint8_t commandAddress(std::string_view text)
{
    // The first '@' is used; a text without one gives 0.
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos)
        return 0;
    unsigned address = 0;
    // Digits add up until a non-digit or a value above 255: "X@25a" gives 25, while "X@300" and
    // "X@2560" give 0.
    for (std::size_t k = at + 1; k < text.size() && text[k] >= '0' && text[k] <= '9' && address <= 255; ++k)
        address = address * 10 + static_cast<unsigned>(text[k] - '0');
    return address <= 255 ? static_cast<std::uint8_t>(address) : 0;
}

std::string addressedIndexText(std::string_view word, std::uint8_t address, std::int32_t n)
{
    return addressedText(word, address) + '#' + std::to_string(n);
}

std::string addressedPairText(std::string_view word, std::uint8_t address, std::int32_t x, std::int32_t y)
{
    return addressedText(word, address) + '(' + std::to_string(x) + ',' + std::to_string(y) + ')';
}

std::string addressedPacketsText(std::string_view word, std::uint8_t address, const PacketList& packets)
{
    std::string text = addressedText(word, address);
    for (const auto& packet : packets) {
        text += '|';
        // Each packet follows its own '|', the form parsePacketCommand reads back.
        text += hexBytes(packet.data(), packet.size());
    }
    return text;
}

std::string addressedPacketsText(std::string_view word, std::uint8_t address, const std::vector<std::uint8_t>& packet)
{
    return addressedPacketsText(word, address, PacketList{packet});
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // Two uppercase digits per byte, high nibble first: 0x5A gives "5A".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

bool parsePacketCommand(std::string_view text, std::string_view word, std::uint8_t& address, PacketList& packets)
{
    Cursor cursor(text.data(), text.data() + text.size());
    std::uint8_t parsedAddress = 0;
    if (!parseWordAddress(cursor, word, parsedAddress))
        return false;
    // A trailing '|' refuses the whole command, while bars with nothing between them ('||') only
    // skip an empty packet.
    if (cursor.endsWithChar('|'))
        return false;

    PacketList parsed;
    std::vector<std::uint8_t> packet;
    const char* p = cursor.begin();
    const char* end = cursor.end();
    while (p != end) {
        if (*p == '|') {
            if (!packet.empty())
                parsed.push_back(std::move(packet));
            packet.clear();
            ++p;
            continue;
        }
        // A window of two characters (one at the very end); the digits are
        // read from its start, and the whole window is consumed.
        const char* windowEnd = end - p >= 2 ? p + 2 : end;
        // For example "W@7|0A|B30C" gives the packets {0x0A} and {0xB3, 0x0C}.
        int value = hexDigit(*p);
        if (value < 0)
            return false;
        if (p + 1 != windowEnd && hexDigit(p[1]) >= 0)
            value = value * 16 + hexDigit(p[1]);
        packet.push_back(static_cast<std::uint8_t>(value));
        p = windowEnd;
    }
    if (!packet.empty())
        parsed.push_back(std::move(packet));

    // Nothing is written before this point, so a refused text leaves address and packets as they
    // were.
    address = parsedAddress;
    packets = std::move(parsed);
    return true;
}

/*
 * Reads the text form of a queued request back into an entry, and decides when an entry is due,
 * which older entries a newer one replaces, and which entries match a refused request. parse walks
 * the text with a TextCursor and finds every separator before it decodes the PDU bytes, the quoted
 * fields and the flag. adaptedPeriodMs gives the period to use after a slow reply, and
 * expectedReplyLength gives the reply size that a request asks for.
 */
#include "ZelHost/RequestQueueEntry.h"

#include <algorithm>

#include "qv4/core/NumberText.h"

namespace {

using Cursor = qv4::TextCursor<char>;

// Characters skipped in front of each PDU byte.
bool isBlank(char c)
{
    // Control characters and space count as blanks; byte 0 does not.
    return c >= 0x01 && c <= 0x20;
}

// Bytes of two hexadecimal digits (at least one at the start of each pair),
// blanks in front of each.
bool parsePduBytes(Cursor text, std::vector<std::uint8_t>& pdu)
{
    const char* p = text.begin();
    const char* end = text.end();
    for (;;) {
        while (p != end && isBlank(*p))
            ++p;
        if (p == end)
            return true;
        // Each byte takes at most two characters, and a second character that is not a hex digit
        // ends the byte early: "0400" gives 04 00, and "A B" gives 0A then 0B.
        const char* windowEnd = end - p >= 2 ? p + 2 : end;
        std::uint8_t byte = 0;
        std::uint8_t digit = 0;
        if (!qv4::hexDigitValue(static_cast<unsigned char>(*p), digit))
            return false;
        for (const char* q = p; q != windowEnd && qv4::hexDigitValue(static_cast<unsigned char>(*q), digit); ++q)
            byte = static_cast<std::uint8_t>(byte << 4 | digit);
        pdu.push_back(byte);
        p = windowEnd;
    }
}

// One pair of enclosing double quotes is taken off.
bool unquote(Cursor field, std::string& out)
{
    if (field.startsWith("\"")) {
        if (field.size() < 2 || !field.endsWithChar('"'))
            return false;
        // The quotes are stripped, and a lone '"' fails the size check. A field without a leading
        // quote is taken as it stands.
        out.assign(field.begin() + 1, field.end() - 1);
    } else {
        out = field.toString();
    }
    return true;
}

bool parseFlag(Cursor flag, bool& onlyWhenActive)
{
    if (flag.equals("A"))
        onlyWhenActive = true;
    else if (flag.equals("*"))
        onlyWhenActive = false;
    else
        return false;
    return true;
}

} // namespace

bool RequestQueueEntry::parse(Cursor text)
{
    if (!text.skipChar('>') || !text.parseUInt8(address) || !text.skipLiteral(":{["))
        return false;
    Cursor pduText;
    if (!text.readUntil(pduText, "];"))
        return false;
    // readUntil stops in front of "];", so that separator is skipped here.
    text.skipLiteral("];");

    std::uint32_t period = 0;
    if (!text.parseUInt32(period) || !text.skipChar(';'))
        return false;
    periodMs = static_cast<std::int32_t>(period);
    if (!text.parseInt32(repeats) || !text.skipChar(';'))
        return false;

    Cursor tagText;
    Cursor doneText;
    Cursor flagText;
    // The tag ends at the first ';', so a tag cannot contain one. The rest must be exactly
    // ;done;flag} with nothing after it.
    if (!text.readUntil(tagText, ";") || !text.scan(";", doneText, ";", flagText, "}", qv4::scanEnd))
        return false;

    pdu.clear();
    if (!parsePduBytes(pduText, pdu) || !unquote(tagText, tag) || !unquote(doneText, doneEvent)
        || !parseFlag(flagText, onlyWhenActive))
        return false;
    // A text count of 0 means forever and is stored as -1, so isDue's repeats != 0 test keeps it
    // sending.
    if (repeats == 0)
        repeats = -1;
    return true;
}

bool RequestQueueEntry::isDue(std::uint8_t activeAddress) const
{
    if (onlyWhenActive && address != activeAddress)
        return false;
    // Once its sends are used up (repeats 0) an entry is never due; otherwise it is due once
    // periodMs has passed since lastSend.
    return repeats != 0 && lastSend.elapsedMs() >= periodMs;
}

bool RequestQueueEntry::isReplacedBy(const RequestQueueEntry& newer) const
{
    // A match on tag or done event replaces entries of any device, but only when the newer entry's
    // field is not empty.
    if (address == newer.address && pdu == newer.pdu)
        return true;
    if (!newer.doneEvent.empty() && doneEvent == newer.doneEvent)
        return true;
    return !newer.tag.empty() && tag == newer.tag;
}

bool RequestQueueEntry::readsFrom(std::uint8_t device, ByteCursor refusedRequest) const
{
    // A refused request 03 00 10 matches a queued 03 00 10 00 04 to that device.
    return address == device && pdu.size() >= refusedRequest.size()
        && std::equal(refusedRequest.cur, refusedRequest.end, pdu.begin());
}

std::int32_t adaptedPeriodMs(std::int32_t periodMs, std::int32_t replyMs)
{
    // Period 2000 with a reply of 2600 gives min(3000, 3100) = 3000. A reply of 1000 keeps 2000. A
    // reply equal to the period already stretches it. The 64-bit arithmetic keeps 1.5 periods from
    // overflowing before the INT32_MAX cap.
    if (replyMs < periodMs)
        return periodMs;
    const std::int64_t stretched = std::int64_t{periodMs} * 3 / 2;
    const std::int64_t replyBound = std::int64_t{replyMs} + 500;
    return static_cast<std::int32_t>(std::min<std::int64_t>({stretched, replyBound, INT32_MAX}));
}

int expectedReplyLength(ByteCursor request)
{
    // The length counts the function code and byte-count byte with the data. Reading 10 coils
    // gives 2 + 17/8 = 4, and reading 3 registers gives 2 + 6 = 8.
    const std::uint8_t function = request.readU8();
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
    switch (function) {
    case 1: case 2:
        request.readU16be(start);
        request.readU16be(quantity);
        return 2 + (quantity + 7) / 8;
    case 3: case 4:
        request.readU16be(start);
        request.readU16be(quantity);
        return 2 + 2 * quantity;
    case 7:
        return 2;
    default:
        // Writes echo five bytes; the rest is not asked for in queues.
        return 5;
    }
}

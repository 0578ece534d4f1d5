/*
 * Decides a file's encoding from its leading byte-order mark and gives its text as UTF-8.
 * textFileAsUtf8 tests the marks in turn; UTF-16 goes through utf16AsUtf8, which builds units from
 * byte pairs and re-encodes them one code point at a time with the decoder and encoder from Utf.h.
 */
#include "qv4/core/TextFileEncoding.h"

#include <cstdint>

#include "qv4/core/Utf.h"

namespace qv4 {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// The unit of the pair of bytes at `at`, in the byte order of the mark.
wchar_t utf16UnitAt(std::string_view bytes, std::size_t at, bool bigEndian)
{
    const auto first = static_cast<std::uint8_t>(bytes[at]);
    const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
    // Little-endian 0x41 0x00 gives unit 0x0041, as does big-endian 0x00 0x41.
    return static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
}

bool utf16AsUtf8(std::string_view bytes, bool bigEndian, std::string& utf8)
{
    if (bytes.size() % 2 != 0)
        return false;
    std::wstring units;
    units.reserve(bytes.size() / 2);
    for (std::size_t at = 0; at < bytes.size(); at += 2)
        units.push_back(utf16UnitAt(bytes, at, bigEndian));

    const wchar_t* p = units.data();
    const wchar_t* const end = p + units.size();
    while (p < end) {
        // The decoder gives U+FFFD for a lone surrogate and 0 for a NUL.
        const wchar_t unit = *p;
        std::uint32_t codePoint = 0;
        p = decodeUtf16(codePoint, p, end);
        // The unit saved before decoding tells a real U+FFFD in the file apart from one the
        // decoder produced; a high surrogate as the last unit yields code point 0 at the end and
        // fails here too.
        if (codePoint == 0 || (codePoint == kReplacementCodePoint && unit != kReplacementCodePoint))
            return false;
        std::uint8_t encoded[4];
        const std::uint8_t* encodedEnd = encodeUtf8(encoded, codePoint);
        utf8.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encodedEnd - encoded));
    }
    return true;
}

}  // namespace

bool textFileAsUtf8(std::string_view bytes, std::string& utf8)
{
    utf8.clear();
    bool converted = true;
    if (bytes.starts_with(kUtf8Mark))
        utf8.assign(bytes.substr(kUtf8Mark.size()));
    else if (bytes.starts_with(kUtf16LittleEndianMark))
        converted = utf16AsUtf8(bytes.substr(kUtf16LittleEndianMark.size()), false, utf8);
    else if (bytes.starts_with(kUtf16BigEndianMark))
        converted = utf16AsUtf8(bytes.substr(kUtf16BigEndianMark.size()), true, utf8);
    else
        utf8.assign(bytes);
    // utf16AsUtf8 may already have appended part of the text, so a failure discards it.
    if (!converted)
        utf8.clear();
    return converted;
}

}  // namespace qv4

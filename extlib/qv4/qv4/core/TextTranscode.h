#pragma once
// Length, copy and transcoding loops over UTF-8 (bytes), UTF-16 (wchar_t)
// and UTF-32 (char32_t) text. Each comes in a bounded form (p, end), which
// also stops at a NUL, and an unbounded form for NUL-terminated text.
// No loop writes a terminator.
#include "qv4/core/Utf.h"

#include <concepts>
#include <cstddef>
#include <type_traits>

namespace qv4 {

template <typename Unit>
concept UtfUnit = std::same_as<Unit, uint8_t> || std::same_as<Unit, wchar_t> || std::same_as<Unit, char32_t>;

namespace utfdetail {

inline const uint8_t* decode(uint32_t& cp, const uint8_t* p, const uint8_t* end) { return decodeUtf8(cp, p, end); }
inline const wchar_t* decode(uint32_t& cp, const wchar_t* p, const wchar_t* end) { return decodeUtf16(cp, p, end); }
inline const char32_t* decode(uint32_t& cp, const char32_t* p, const char32_t* end) { return decodeUtf32(cp, p, end); }
inline const uint8_t* decode(uint32_t& cp, const uint8_t* p) { return decodeUtf8(cp, p); }
inline const wchar_t* decode(uint32_t& cp, const wchar_t* p) { return decodeUtf16(cp, p); }
inline const char32_t* decode(uint32_t& cp, const char32_t* p) { return decodeUtf32(cp, p); }
inline uint8_t* encode(uint8_t* out, uint32_t cp) { return encodeUtf8(out, cp); }
inline wchar_t* encode(wchar_t* out, uint32_t cp) { return encodeUtf16(out, cp); }
inline char32_t* encode(char32_t* out, uint32_t cp) { return encodeUtf32(out, cp); }

} // namespace utfdetail

// Units before the first NUL or the end.
template <UtfUnit Unit>
size_t textLength(const Unit* p, const Unit* end)
{
    const Unit* q = p;
    while (q < end && *q != Unit())
        ++q;
    return static_cast<size_t>(q - p);
}

template <UtfUnit Unit>
size_t textLength(const Unit* p)
{
    const Unit* q = p;
    while (*q != Unit())
        ++q;
    return static_cast<size_t>(q - p);
}

// Copies up to the first NUL or the end; returns the position after the last unit written.
template <UtfUnit Unit>
Unit* copyText(Unit* out, const Unit* p, const Unit* end)
{
    while (p < end && *p != Unit())
        *out++ = *p++;
    return out;
}

template <UtfUnit Unit>
Unit* copyText(Unit* out, const Unit* p)
{
    while (*p != Unit())
        *out++ = *p++;
    return out;
}

// Re-encodes code points until the decoder yields 0. The output is not
// bounded: it must hold 3 UTF-8 bytes per UTF-16 unit, 4 UTF-8 bytes or
// 2 UTF-16 units per UTF-32 unit, and one unit per source unit otherwise.
template <UtfUnit Out, UtfUnit In>
Out* transcodeText(Out* out, const In* p, const In* end)
{
    if constexpr (std::is_same_v<Out, In>) {
        return copyText(out, p, end);
    } else {
        uint32_t cp;
        while ((p = utfdetail::decode(cp, p, end)), cp != 0)
            out = utfdetail::encode(out, cp);
        return out;
    }
}

template <UtfUnit Out, UtfUnit In>
Out* transcodeText(Out* out, const In* p)
{
    if constexpr (std::is_same_v<Out, In>) {
        return copyText(out, p);
    } else {
        uint32_t cp;
        while ((p = utfdetail::decode(cp, p)), cp != 0)
            out = utfdetail::encode(out, cp);
        return out;
    }
}

} // namespace qv4

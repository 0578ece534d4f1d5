/*
 * Converts single code points between UTF-8, UTF-16 and UTF-32 and steps through encoded text.
 * Each decoder writes the code point and returns where the next one starts; code point 0 means a
 * NUL or the end of the text, and malformed input gives kReplacementCodePoint and moves on. The
 * bounded forms stop at end, the unbounded ones at a NUL, which they do not step past. The
 * encoders return the position after what they wrote.
 */
#include "qv4/core/Utf.h"

namespace qv4 {

namespace {

constexpr uint32_t kLargestCodePoint = 0x10FFFF;

bool isContinuation(uint8_t byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

bool isSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

bool isHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

uint32_t combineSurrogates(uint32_t high, uint32_t low)
{
    // A pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The value of a well-formed sequence of `count` bytes (2 to 4) at p.
uint32_t sequenceValue(const uint8_t* p, int count)
{
    // Indexed by length: the lead keeps 5, 4 or 3 bits and each continuation 6, so E2 82 AC gives
    // (0x2 << 12) | (0x2 << 6) | 0x2C = 0x20AC.
    static constexpr uint8_t leadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t value = p[0] & leadMask[count];
    for (int i = 1; i < count; ++i)
        value = (value << 6) | (p[i] & 0x3F);
    return value;
}

// The code point of a sequence whose continuation bytes are all present: a
// lead above 0xF7 or a value beyond the Unicode range gives U+FFFD.
const uint8_t* completeSequence(uint32_t& codePoint, const uint8_t* p, int length)
{
    // Only the lead is consumed, so its continuation bytes are read next as a stray run.
    if (p[0] > 0xF7) {
        codePoint = kReplacementCodePoint;
        return p + 1;
    }
    codePoint = sequenceValue(p, length);
    if (codePoint > kLargestCodePoint)
        codePoint = kReplacementCodePoint;
    return p + length;
}

// The number of bytes the lead byte announces (2 to 4, 4 also for leads above 0xF7).
int announcedLength(uint8_t lead)
{
    if (lead < 0xE0)
        return 2;
    return lead < 0xF0 ? 3 : 4;
}

} // namespace

uint8_t* encodeUtf8(uint8_t* out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        *out++ = static_cast<uint8_t>(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
        *out++ = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= 0xFFFF) {
        *out++ = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
        *out++ = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= kLargestCodePoint) {
        *out++ = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
        *out++ = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    } else {
        // Values beyond the Unicode range are written as U+FFFD, three bytes; the recursion is one
        // level deep since that value is in range.
        out = encodeUtf8(out, kReplacementCodePoint);
    }
    return out;
}

wchar_t* encodeUtf16(wchar_t* out, uint32_t codePoint)
{
    // Surrogates and values beyond the range become one U+FFFD. In the pair, 0xD7C0 folds the
    // subtraction of 0x10000 into the high unit: 0x1F600 gives 0x7D + 0xD7C0 = 0xD83D and 0x200 |
    // 0xDC00 = 0xDE00.
    if (isSurrogate(codePoint) || codePoint > kLargestCodePoint) {
        *out++ = static_cast<wchar_t>(kReplacementCodePoint);
    } else if (codePoint <= 0xFFFF) {
        *out++ = static_cast<wchar_t>(codePoint);
    } else {
        *out++ = static_cast<wchar_t>((codePoint >> 10) + 0xD7C0);
        *out++ = static_cast<wchar_t>((codePoint & 0x3FF) | 0xDC00);
    }
    return out;
}

char32_t* encodeUtf32(char32_t* out, uint32_t codePoint)
{
    *out++ = static_cast<char32_t>(codePoint);
    return out;
}

const uint8_t* decodeUtf8(uint32_t& codePoint, const uint8_t* p, const uint8_t* end)
{
    codePoint = 0;
    if (p >= end)
        return end;
    const uint8_t lead = *p;
    // A run of stray continuation bytes becomes one U+FFFD; a run that reaches end is dropped and
    // the end of the text is reported instead.
    if (isContinuation(lead)) {
        const uint8_t* next = p + 1;
        while (next < end && isContinuation(*next))
            ++next;
        if (next == end)
            return end;
        codePoint = kReplacementCodePoint;
        return next;
    }
    // A NUL byte also lands here: it gives code point 0 and is stepped over.
    if (lead < 0x80) {
        codePoint = lead;
        return p + 1;
    }
    const int length = announcedLength(lead);
    // A sequence cut by the end of the text ends the text; a missing
    // continuation gives U+FFFD and leaves the offending byte unread.
    for (int i = 1; i < length; ++i) {
        if (p + i >= end)
            return end;
        if (!isContinuation(p[i])) {
            codePoint = kReplacementCodePoint;
            return p + i;
        }
    }
    return completeSequence(codePoint, p, length);
}

const uint8_t* decodeUtf8(uint32_t& codePoint, const uint8_t* p)
{
    codePoint = 0;
    const uint8_t lead = *p;
    if (lead == 0)
        return p;
    // A stray run always gives U+FFFD here, since it ends at a non-continuation byte, at the
    // latest the NUL.
    if (isContinuation(lead)) {
        do
            ++p;
        while (isContinuation(*p));
        codePoint = kReplacementCodePoint;
        return p;
    }
    if (lead < 0x80) {
        codePoint = lead;
        return p + 1;
    }
    const int length = announcedLength(lead);
    // The terminating NUL is not a continuation, so the loop never reads past it.
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(p[i])) {
            codePoint = kReplacementCodePoint;
            return p + i;
        }
    }
    return completeSequence(codePoint, p, length);
}

const wchar_t* decodeUtf16(uint32_t& codePoint, const wchar_t* p, const wchar_t* end)
{
    codePoint = 0;
    if (p >= end)
        return end;
    const uint32_t unit = static_cast<uint16_t>(*p);
    if (!isSurrogate(unit)) {
        codePoint = unit;
        return p + 1;
    }
    // A surrogate in the last unit cannot be paired, so it is reported as the end of the text with
    // code point 0.
    if (p + 1 >= end)
        return end;
    const uint32_t next = static_cast<uint16_t>(p[1]);
    if (isHighSurrogate(unit) && isLowSurrogate(next)) {
        codePoint = combineSurrogates(unit, next);
        return p + 2;
    }
    // A low surrogate first, or a high one without a low one after it, gives U+FFFD and consumes
    // one unit, so the next unit is read afresh.
    codePoint = kReplacementCodePoint;
    return p + 1;
}

const wchar_t* decodeUtf16(uint32_t& codePoint, const wchar_t* p)
{
    const uint32_t unit = static_cast<uint16_t>(*p);
    codePoint = unit;
    if (unit == 0)
        return p;
    if (!isSurrogate(unit))
        return p + 1;
    // p[1] exists because *p is not the terminator; if p[1] is the NUL, pairing fails and U+FFFD
    // results.
    const uint32_t next = static_cast<uint16_t>(p[1]);
    if (isHighSurrogate(unit) && isLowSurrogate(next)) {
        codePoint = combineSurrogates(unit, next);
        return p + 2;
    }
    codePoint = kReplacementCodePoint;
    return p + 1;
}

const char32_t* decodeUtf32(uint32_t& codePoint, const char32_t* p, const char32_t* end)
{
    codePoint = 0;
    if (p >= end)
        return end;
    // No range or surrogate check is made on the value.
    codePoint = *p;
    return p + 1;
}

const char32_t* decodeUtf32(uint32_t& codePoint, const char32_t* p)
{
    codePoint = *p;
    return codePoint == 0 ? p : p + 1;
}

const uint8_t* nextUtf8(const uint8_t* p, const uint8_t* end)
{
    uint32_t ignored;
    return decodeUtf8(ignored, p, end);
}

const uint8_t* nextUtf8(const uint8_t* p)
{
    uint32_t ignored;
    return decodeUtf8(ignored, p);
}

const wchar_t* nextUtf16(const wchar_t* p, const wchar_t* end)
{
    uint32_t ignored;
    return decodeUtf16(ignored, p, end);
}

const wchar_t* nextUtf16(const wchar_t* p)
{
    uint32_t ignored;
    return decodeUtf16(ignored, p);
}

const uint8_t* prevUtf8(const uint8_t* p, const uint8_t* begin)
{
    while (p > begin) {
        // Steps back over continuation bytes to the nearest other byte.
        --p;
        if (!isContinuation(*p))
            return p;
    }
    return begin;
}

const wchar_t* prevUtf16(const wchar_t* p, const wchar_t* begin)
{
    if (p <= begin)
        return begin;
    --p;
    // Crosses every low surrogate before p: from the end of D83D DE00 it lands on D83D, and a run
    // of lone low surrogates is crossed as one step.
    while (p > begin && isLowSurrogate(static_cast<uint16_t>(*p)))
        --p;
    return p;
}

const char32_t* prevUtf32(const char32_t* p, const char32_t* begin)
{
    return p > begin ? p - 1 : p;
}

} // namespace qv4

/*
 * Converts between UTF-16 text and device string bytes. chooseMode scans the code points and picks
 * the encoding. encodeDeviceText writes an optional marker byte, then the text in that encoding,
 * then zero-fills the rest of the range. decodeDeviceText takes a leading 4 or 8 as the marker;
 * otherwise it uses the caller's default mode.
 */
#include "ZelHost/DeviceText.h"

#include "ZelHost/DeviceCodePage.h"
#include "qv4/core/Utf.h"

#include <algorithm>

namespace {

// Code points below this value are control characters, and both writers skip them.
constexpr std::uint32_t kFirstPrintable = 0x20;

// The code points of NUL-terminated UTF-16 text, surrogate pairs combined
// and lone surrogates read as U+FFFD.
template <typename Visit>
void forEachCodePoint(const wchar_t* text, Visit visit)
{
    if (text == nullptr)
        return;
    for (;;) {
        std::uint32_t cp = 0;
        // decodeUtf16 stores the code point and moves text past it. A NUL stops the loop, and so
        // does a visit that returns false.
        text = qv4::decodeUtf16(cp, text);
        if (cp == 0 || !visit(cp))
            return;
    }
}

int chooseMode(const wchar_t* text, int defaultMode)
{
    bool hasNonAscii = false;
    bool fitsCodePage = true;
    forEachCodePoint(text, [&](std::uint32_t cp) {
        if (cp > 0x7F) {
            hasNonAscii = true;
            // One character with no code page byte (fromCodePoint gives 0) forces the whole string
            // into UTF-8.
            fitsCodePage = fitsCodePage && DeviceCodePage::fromCodePoint(cp) != 0;
        }
        return true;
    });
    // Pure ASCII text keeps the caller's mode, so no marker byte is written.
    if (!hasNonAscii)
        return defaultMode;
    return fitsCodePage ? kDeviceTextCodePage : kDeviceTextUtf8;
}

bool writeCodePage(std::uint8_t*& p, std::uint8_t* end, const wchar_t* text)
{
    bool fits = true;
    forEachCodePoint(text, [&](std::uint32_t cp) {
        if (cp < kFirstPrintable)
            return true;
        if (p >= end)
            return fits = false;
        *p++ = DeviceCodePage::fromCodePoint(cp);
        return true;
    });
    return fits;
}

bool writeUtf8(std::uint8_t*& p, std::uint8_t* end, const wchar_t* text)
{
    bool fits = true;
    forEachCodePoint(text, [&](std::uint32_t cp) {
        if (cp < kFirstPrintable)
            return true;
        std::uint8_t bytes[4];
        std::uint8_t* bytesEnd = qv4::encodeUtf8(bytes, cp);
        // A character is written only if all of its bytes fit. For example, a 3-byte character
        // with 2 bytes left is dropped, not split.
        if (bytesEnd - bytes > end - p)
            return fits = false;
        p = std::copy(bytes, bytesEnd, p);
        return true;
    });
    return fits;
}

const std::uint8_t* readCodePage(std::wstring& out, const std::uint8_t* p, const std::uint8_t* end)
{
    // The loop stops on the zero byte, and the returned pointer points at that byte.
    for (; p < end && *p != 0; ++p)
        out += static_cast<wchar_t>(DeviceCodePage::toCodePoint(*p));
    return p;
}

const std::uint8_t* readUtf8(std::wstring& out, const std::uint8_t* p, const std::uint8_t* end)
{
    while (p < end) {
        std::uint32_t cp = 0;
        const std::uint8_t* next = qv4::decodeUtf8(cp, p, end);
        if (cp == 0)
            return p;
        wchar_t units[2];
        // encodeUtf16 returns the end of the units it wrote, so one or two units are appended.
        out.append(units, qv4::encodeUtf16(units, cp));
        p = next;
    }
    return p;
}

} // namespace

bool encodeDeviceText(std::uint8_t* out, std::uint8_t* outEnd, const wchar_t* text, int defaultMode)
{
    // This check also guarantees there is room for the marker byte written below.
    if (out == nullptr || out >= outEnd)
        return false;
    const int mode = chooseMode(text, defaultMode);
    std::uint8_t* p = out;
    // With defaultMode 4 and a character that has no code page byte, the output starts with byte 8
    // and UTF-8 follows.
    if (mode != defaultMode)
        *p++ = static_cast<std::uint8_t>(mode);
    bool fits = true;
    if (mode == kDeviceTextCodePage)
        fits = writeCodePage(p, outEnd, text);
    else if (mode == kDeviceTextUtf8)
        fits = writeUtf8(p, outEnd, text);
    // p never passes outEnd, so everything after the text becomes zero.
    std::fill(p, outEnd, std::uint8_t{0});
    return fits;
}

const std::uint8_t* decodeDeviceText(std::wstring& out, const std::uint8_t* p, const std::uint8_t* end,
                                     int defaultMode)
{
    if (p == nullptr || p >= end)
        return p;
    int mode = defaultMode;
    // A leading 4 or 8 is always read as a marker and skipped.
    if (*p == kDeviceTextUtf8 || *p == kDeviceTextCodePage)
        mode = *p++;
    else if (defaultMode == 0)
        mode = kDeviceTextUtf8;
    if (mode == kDeviceTextCodePage)
        return readCodePage(out, p, end);
    if (mode == kDeviceTextUtf8)
        return readUtf8(out, p, end);
    return p;
}

/*
 * Maps the device's own 8-bit character set to and from Unicode through one table of runs.
 * Decoding looks the byte up in a 256-entry table built from the runs at compile time. Encoding
 * scans the runs for the one whose code-point range holds the character. A static_assert proves at
 * compile time that the runs cover every byte except 0, and that byte 0 decodes to 0.
 */
#include "ZelHost/DeviceCodePage.h"

#include <array>

namespace {

// Runs of consecutive bytes that map to consecutive code points.
struct Run {
    std::uint8_t firstByte;
    std::uint8_t lastByte;
    char32_t firstCodePoint;
};

// Each run maps firstByte..lastByte onto code points counted up from firstCodePoint. Where runs
// overlap in bytes, a later run overwrites an earlier one in the decode table. Encoding returns
// the first run whose code points match.
constexpr Run kRuns[] = {
    {0x01, 0x0F, 0x0001}, // control characters (decoding only)
    {0x10, 0x1F, 0x0490}, // Kazakh letters
    {0x20, 0x7F, 0x0020}, // ASCII
    {0x80, 0x83, 0x04A0},
    {0x84, 0x85, 0x04B0},
    {0x86, 0x87, 0x04B6},
    {0x88, 0x89, 0x04BA},
    {0x8A, 0x8F, 0x04AA},
    {0x90, 0x90, 0x2030}, // per mille
    {0x91, 0x91, 0x2116}, // numero
    {0x92, 0x93, 0x04D0},
    {0x94, 0x97, 0x04D6},
    {0x98, 0x99, 0x04E8},
    {0x9A, 0x9B, 0x04EE},
    {0x9C, 0x9F, 0x00B0}, // degree, plus-minus, superscript two and three
    {0xA0, 0xFF, 0x0400}, // Cyrillic
};

// Byte 0 is in no run, so it keeps the 0 from value-initialisation. For example, byte 0x12 falls
// in the run from 0x10 and gets 0x0490 + 2 = 0x0492.
constexpr std::array<char32_t, 256> makeDecodeTable()
{
    std::array<char32_t, 256> table{};
    for (const Run& run : kRuns) {
        for (int b = run.firstByte; b <= run.lastByte; ++b)
            table[b] = run.firstCodePoint + static_cast<char32_t>(b - run.firstByte);
    }
    return table;
}

constexpr std::array<char32_t, 256> kDecodeTable = makeDecodeTable();

constexpr bool everyByteMapped()
{
    for (int b = 1; b < 256; ++b) {
        if (kDecodeTable[b] == 0)
            return false;
    }
    return kDecodeTable[0] == 0;
}
static_assert(everyByteMapped(), "the runs must cover the bytes 0x01..0xFF");

} // namespace

char32_t DeviceCodePage::toCodePoint(std::uint8_t byte)
{
    return kDecodeTable[byte];
}

std::uint8_t DeviceCodePage::fromCodePoint(char32_t codePoint)
{
    // Code points below U+0020 return 0 before any run is searched, so the first run's control
    // characters decode but never encode.
    if (codePoint < 0x20)
        return 0;
    for (const Run& run : kRuns) {
        // The run's last code point comes from its byte span: {0x84, 0x85, 0x04B0} ends at 0x04B1.
        char32_t lastCodePoint = run.firstCodePoint + (run.lastByte - run.firstByte);
        if (codePoint >= run.firstCodePoint && codePoint <= lastCodePoint)
            return static_cast<std::uint8_t>(run.firstByte + (codePoint - run.firstCodePoint));
    }
    return 0;
}

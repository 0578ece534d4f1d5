#include "BlockHex.h"

#include "ZelHost/DeviceCodePage.h"
#include "ZelHost/DeviceText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kCodePage = kDeviceTextCodePage;

// Encodes into a buffer of `size` bytes placed between two guard bytes and
// checks that the guards survive.
struct Encoded {
    bool ok = false;
    std::string hex;
};

Encoded encode(const wchar_t* text, std::size_t size, int defaultMode = kCodePage)
{
    std::vector<std::uint8_t> buffer(size + 2, 0xEE);
    Encoded result;
    result.ok = encodeDeviceText(buffer.data() + 1, buffer.data() + 1 + size, text, defaultMode);
    EXPECT_EQ(buffer.front(), 0xEE);
    EXPECT_EQ(buffer.back(), 0xEE);
    result.hex = hexOfBytes(buffer.data() + 1, size);
    return result;
}

std::wstring decode(const std::vector<std::uint8_t>& bytes, int defaultMode = kCodePage)
{
    std::wstring out;
    decodeDeviceText(out, bytes.data(), bytes.data() + bytes.size(), defaultMode);
    return out;
}

} // namespace

TEST(DeviceCodePage, EveryPrintableByteRoundTrips)
{
    for (int b = 0x10; b <= 0xFF; ++b) {
        const char32_t cp = DeviceCodePage::toCodePoint(static_cast<std::uint8_t>(b));
        ASSERT_GE(cp, 0x20u) << b; // never a control character
        EXPECT_EQ(DeviceCodePage::fromCodePoint(cp), b) << std::hex << b;

        const std::wstring decoded = decode({static_cast<std::uint8_t>(b)});
        ASSERT_EQ(decoded.size(), 1u) << b;
        const wchar_t text[] = {decoded[0], 0};
        const Encoded e = encode(text, 2);
        const std::uint8_t expected[] = {static_cast<std::uint8_t>(b), 0};
        EXPECT_TRUE(e.ok);
        EXPECT_EQ(e.hex, hexOfBytes(expected, 2)) << std::hex << b;
    }
}

TEST(DeviceCodePage, TableSamples)
{
    EXPECT_EQ(DeviceCodePage::toCodePoint(0x00), 0u);
    EXPECT_EQ(DeviceCodePage::toCodePoint(0x09), 0x0009u);
    EXPECT_EQ(DeviceCodePage::toCodePoint(0x10), 0x0490u);
    EXPECT_EQ(DeviceCodePage::toCodePoint(0x85), 0x04B1u);
    EXPECT_EQ(DeviceCodePage::toCodePoint(0x8A), 0x04AAu);
    EXPECT_EQ(DeviceCodePage::toCodePoint(0x90), 0x2030u);
    EXPECT_EQ(DeviceCodePage::toCodePoint(0x91), 0x2116u);
    EXPECT_EQ(DeviceCodePage::toCodePoint(0x9D), 0x00B1u);
    EXPECT_EQ(DeviceCodePage::toCodePoint(0xA0), 0x0400u);
    EXPECT_EQ(DeviceCodePage::toCodePoint(0xC0), 0x0420u); // not Windows-1251, where it is U+0410
    EXPECT_EQ(DeviceCodePage::toCodePoint(0xFF), 0x045Fu);
    // Outside the table, and control characters, have no byte.
    for (char32_t cp : {0x0000u, 0x0009u, 0x000Au, 0x001Fu, 0x00E9u, 0x04A4u, 0x04B2u, 0x0460u, 0x20ACu})
        EXPECT_EQ(DeviceCodePage::fromCodePoint(cp), 0) << std::hex << static_cast<unsigned>(cp);
}

TEST(DeviceText, AsciiIsWrittenAsItIsAndZeroFilled)
{
    const Encoded e = encode(L"Ab 1", 8);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.hex, "41 62 20 31 00 00 00 00");
}

TEST(DeviceText, MarkerChoice)
{
    struct Case {
        const wchar_t* text;
        int defaultMode;
        const char* hex;
    };
    const Case cases[] = {
        {L"\u0422\u0435", kCodePage, "C2 D5 00 00 00 00"},       // Cyrillic: code page, no marker
        {L"\u0492\u2116\u00B0", kCodePage, "12 91 9C 00 00 00"}, // Kazakh and signs
        {L"\u00E9", kCodePage, "08 C3 A9 00 00 00"},             // not in the table: UTF-8
        {L"\u0422\u00E9", kCodePage, "08 D0 A2 C3 A9 00"},       // one outsider makes all UTF-8
        {L"\U0001F512", kCodePage, "08 F0 9F 94 92 00"},         // surrogate pair combined
        {L"\u0422", kDeviceTextUtf8, "04 C2 00 00 00 00"},        // code page named by its marker
        {L"AB", kDeviceTextUtf8, "41 42 00 00 00 00"},
        {L"\u00E9", kDeviceTextUtf8, "C3 A9 00 00 00 00"},
        {L"AB", 0, "00 00 00 00 00 00"},                        // a mode without encoding writes no text
        {L"\u0422", 0, "04 C2 00 00 00 00"},
    };
    for (const Case& c : cases) {
        const Encoded e = encode(c.text, 6, c.defaultMode);
        EXPECT_TRUE(e.ok) << c.hex;
        EXPECT_EQ(e.hex, c.hex);
    }
}

TEST(DeviceText, ControlCharactersAreDropped)
{
    EXPECT_EQ(encode(L"a\tb\nc\r", 4).hex, "61 62 63 00");
    EXPECT_EQ(encode(L"\u00E9\t\u00E9", 6).hex, "08 C3 A9 C3 A9 00");
}

TEST(DeviceText, LoneSurrogatesBecomeTheReplacementCharacter)
{
    const wchar_t highAlone[] = {L'a', 0xD83D, 0};
    EXPECT_EQ(encode(highAlone, 6).hex, "08 61 EF BF BD 00");
    const wchar_t lowFirst[] = {0xDD12, L'b', 0};
    EXPECT_EQ(encode(lowFirst, 6).hex, "08 EF BF BD 62 00");
}

TEST(DeviceText, TextThatDoesNotFit)
{
    // Exactly full is a fit; one byte more is not, and the rest is zero.
    EXPECT_TRUE(encode(L"abcd", 4).ok);
    const Encoded over = encode(L"abcde", 4);
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.hex, "61 62 63 64");

    // The marker takes a byte; a UTF-8 sequence is never cut.
    EXPECT_TRUE(encode(L"\u00E9", 3).ok);
    const Encoded cut = encode(L"\u00E9", 2);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.hex, "08 00");
    const Encoded pair = encode(L"a\U0001F512", 5);
    EXPECT_FALSE(pair.ok);
    EXPECT_EQ(pair.hex, "08 61 00 00 00");

    // An empty range takes nothing, not even the marker.
    std::uint8_t guard = 0xEE;
    EXPECT_FALSE(encodeDeviceText(&guard, &guard, L"a", kCodePage));
    EXPECT_EQ(guard, 0xEE);
}

TEST(DeviceText, Decode)
{
    EXPECT_EQ(decode({0x04, 0x41, 0x42, 0x00, 0x43}), L"AB");
    EXPECT_EQ(decode({0x41, 0xC0}), L"A\u0420");
    EXPECT_EQ(decode({0x08, 0xC3, 0xA9, 0x41}), L"\u00E9A");
    EXPECT_EQ(decode({0x08, 0xF0, 0x9F, 0x94, 0x92}), L"\U0001F512");
    EXPECT_EQ(decode({0x08, 0xE2, 0x41}), L"\uFFFDA");      // malformed UTF-8
    EXPECT_EQ(decode({0x08, 0x41, 0xC0, 0x80, 0x42}), L"A"); // an overlong zero ends the text too
    EXPECT_EQ(decode({0xC3, 0xA9}, 0), L"\u00E9");
    EXPECT_EQ(decode({0xC3, 0xA9}, kDeviceTextUtf8), L"\u00E9");
    EXPECT_EQ(decode({0x41}, 2), L"");
    EXPECT_EQ(decode({0x04, 0x41}, 2), L"A"); // a marker overrides any mode
    EXPECT_EQ(decode({0x10, 0x9F}), L"\u0490\u00B3");
}

TEST(DeviceText, DecodeAppendsAndReadsNothingFromAnEmptyRange)
{
    std::wstring out = L"x";
    const std::uint8_t byte = 0x41;
    EXPECT_EQ(decodeDeviceText(out, &byte, &byte, kCodePage), &byte);
    EXPECT_EQ(decodeDeviceText(out, nullptr, nullptr, kCodePage), nullptr);
    EXPECT_EQ(out, L"x");
    decodeDeviceText(out, &byte, &byte + 1, kCodePage);
    EXPECT_EQ(out, L"xA");
}

TEST(DeviceText, RoundTrips)
{
    for (const wchar_t* text : {L"Датчик двери №2", L"Қазақ тілі ‰ ± ²", L"T=25°C", L"Ünïcödé ☃ \U0001F512",
                                L"Ёё Ѐ џ"}) {
        std::uint8_t slot[62];
        ASSERT_TRUE(encodeDeviceText(slot, slot + sizeof slot, text, kCodePage)) << text;
        std::wstring back;
        decodeDeviceText(back, slot, slot + sizeof slot, kCodePage);
        EXPECT_EQ(back, text);
    }
}

/*
 * Tests the UTF-8, UTF-16 and UTF-32 decoders, encoders and backward steppers, and the
 * transcodeText, textLength and copyText functions. Each decoder comes in a bounded form that
 * takes an end pointer and an unbounded form that stops at a NUL. Each case checks the decoded
 * code point together with where the returned pointer stands. The transcoding tests run one sample
 * text through every pair of encodings, bounded and NUL-terminated. They also check that NULs,
 * overlong NULs and malformed bytes end or replace text the way the decoders do.
 */
#include "qv4/core/TextTranscode.h"
#include "qv4/core/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFFFD = 0xFFFD;

struct Utf8Case {
    Bytes bytes;
    uint32_t codePoint;
    size_t consumed;
};

TEST(Utf8, BoundedDecoderConsumptionRules)
{
    // Text cut off by the end yields 0 and consumes the rest, as if the end had been reached,
    // while a bad byte yields U+FFFD. Tracing {0xE2, 0x41}: the lead asks for two continuations,
    // 0x41 is not one, so only the lead is consumed and 0x41 is read next. A run of stray
    // continuations gives one replacement for the whole run, or 0 when the run reaches the end. A
    // real NUL byte is consumed and gives 0.
    const Utf8Case cases[] = {
        {{}, 0, 0},
        {{0x41}, 0x41, 1},
        {{0xC3, 0xA9}, 0xE9, 2},
        {{0xE2, 0x82, 0xAC}, 0x20AC, 3},
        {{0xF0, 0x9F, 0x94, 0x92}, 0x1F512, 4},
        {{0xE2, 0x82}, 0, 2},                // cut by the end: the end
        {{0xC3}, 0, 1},
        {{0xF0, 0x9F, 0x94}, 0, 3},
        {{0xE2, 0x41}, kFFFD, 1},            // missing continuation stays unread
        {{0xE0, 0x80, 0x41}, kFFFD, 2},
        {{0xF0, 0x9F, 0x94, 0x41}, kFFFD, 3},
        {{0xF8, 0x80, 0x80, 0x80}, kFFFD, 1},
        {{0x80, 0x80, 0x41}, kFFFD, 2},      // stray continuations
        {{0x80, 0xBF}, 0, 2},
        {{0xF4, 0x90, 0x80, 0x80}, kFFFD, 4}, // above U+10FFFF
        {{0xED, 0xA0, 0x80}, 0xD800, 3},     // encoded surrogate accepted
        {{0xC1, 0x81}, 0x41, 2},             // overlong accepted
        {{0xC0, 0x80}, 0, 2},                // overlong NUL ends the text
        {{0x00, 0x41}, 0, 1},
    };
    for (const Utf8Case& c : cases) {
        const uint8_t* begin = c.bytes.data();
        uint32_t cp = 12345;
        const uint8_t* next = qv4::decodeUtf8(cp, begin, begin + c.bytes.size());
        EXPECT_EQ(cp, c.codePoint) << "case " << &c - cases;
        EXPECT_EQ(size_t(next - begin), c.consumed) << "case " << &c - cases;
        // nextUtf8 must stop where decodeUtf8 stops in every case, so skipping and decoding stay
        // in step.
        EXPECT_EQ(qv4::nextUtf8(begin, begin + c.bytes.size()), next);
    }
}

// Unlike the bounded decoder, text cut short by the NUL gives U+FFFD rather than 0: {0xE2, 0x82}
// followed by a NUL yields the replacement after two bytes. Both forms give 0 for the overlong NUL
// {0xC0, 0x80}.
TEST(Utf8, UnboundedDecoderStopsAtTheNul)
{
    // Each text is followed by a NUL; the NUL itself is never consumed.
    const Utf8Case cases[] = {
        {{}, 0, 0},
        {{0xE2, 0x82, 0xAC}, 0x20AC, 3},
        {{0xF0, 0x9F, 0x94, 0x92}, 0x1F512, 4},
        {{0xE2, 0x82}, kFFFD, 2},
        {{0xC3}, kFFFD, 1},
        {{0xE2, 0x41}, kFFFD, 1},
        {{0x80, 0x80}, kFFFD, 2},
        {{0x80, 0x80, 0x41}, kFFFD, 2},
        {{0xF8, 0x80, 0x80, 0x80}, kFFFD, 1},
        {{0xF4, 0x90, 0x80, 0x80}, kFFFD, 4},
        {{0xC0, 0x80}, 0, 2},
    };
    for (const Utf8Case& c : cases) {
        Bytes text = c.bytes;
        text.push_back(0);
        uint32_t cp = 12345;
        const uint8_t* next = qv4::decodeUtf8(cp, text.data());
        EXPECT_EQ(cp, c.codePoint) << "case " << &c - cases;
        EXPECT_EQ(size_t(next - text.data()), c.consumed) << "case " << &c - cases;
        EXPECT_EQ(qv4::nextUtf8(text.data()), next);
    }
}

TEST(Utf8, EncoderLengthsAndReplacement)
{
    // Each length boundary is tested from both sides: 0x7F is the last one-byte and 0x80 the first
    // two-byte code point, and 0x7FF/0x800 and 0xFFFF/0x10000 likewise. The surrogate 0xD800 is
    // written as three bytes like any other value, while 0x110000, past U+10FFFF, becomes the
    // three bytes of U+FFFD.
    const std::pair<uint32_t, Bytes> cases[] = {
        {0x41, {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xD800, {0xED, 0xA0, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {0x110000, {0xEF, 0xBF, 0xBD}},
    };
    for (const auto& [cp, expected] : cases) {
        uint8_t out[8] = {};
        uint8_t* end = qv4::encodeUtf8(out, cp);
        EXPECT_EQ(Bytes(out, end), expected) << std::hex << cp;
    }
}

TEST(Utf16, EncoderSurrogatePairsAndReplacement)
{
    // Code points from 0x10000 up are split into two units. For 0x1F512, 0x1F512 − 0x10000 =
    // 0xF512; its top ten bits, 0x3D, give 0xD83D and its low ten bits, 0x112, give 0xDD12.
    // Surrogate values themselves and anything past 0x10FFFF become U+FFFD.
    const std::pair<uint32_t, std::wstring> cases[] = {
        {0x41, L"A"},
        {0xD7FF, L"\xD7FF"},
        {0xD800, L"\xFFFD"},
        {0xDFFF, L"\xFFFD"},
        {0xE000, L"\xE000"},
        {0xFFFF, L"\xFFFF"},
        {0x10000, L"\xD800\xDC00"},
        {0x1F512, L"\xD83D\xDD12"},
        {0x10FFFF, L"\xDBFF\xDFFF"},
        {0x110000, L"\xFFFD"},
    };
    for (const auto& [cp, expected] : cases) {
        wchar_t out[4] = {};
        wchar_t* end = qv4::encodeUtf16(out, cp);
        EXPECT_EQ(std::wstring(out, end), expected) << std::hex << cp;
    }
}

TEST(Utf16, DecoderPairsAndStraySurrogates)
{
    // A high surrogate not followed by a low one, or a lone low one, gives U+FFFD and consumes one
    // unit, so the following unit is decoded on its own; only a valid pair consumes two.
    struct Case {
        std::wstring units;
        uint32_t codePoint;
        size_t consumed;
    } cases[] = {
        {L"", 0, 0},
        {L"A", 0x41, 1},
        {L"\xD83D\xDD12", 0x1F512, 2},
        {L"\xD83D\x0041", kFFFD, 1},
        {L"\xDD12\x0041", kFFFD, 1},
        {L"\xD83D\xD83D", kFFFD, 1},
        {L"\xD83D", 0, 1},      // a surrogate as the last unit ends the text
        {L"\xDD12", 0, 1},
    };
    for (const Case& c : cases) {
        const wchar_t* begin = c.units.data();
        uint32_t cp = 12345;
        const wchar_t* next = qv4::decodeUtf16(cp, begin, begin + c.units.size());
        EXPECT_EQ(cp, c.codePoint) << "case " << &c - cases;
        EXPECT_EQ(size_t(next - begin), c.consumed) << "case " << &c - cases;
        EXPECT_EQ(qv4::nextUtf16(begin, begin + c.units.size()), next);
    }
}

TEST(Utf16, UnboundedDecoderGivesReplacementThenTheNextUnit)
{
    const wchar_t text[] = L"\xD83D\x0041\xD83D";
    uint32_t cp = 0;
    const wchar_t* p = qv4::decodeUtf16(cp, text);
    EXPECT_EQ(cp, kFFFD);
    EXPECT_EQ(p, text + 1);
    p = qv4::decodeUtf16(cp, p);
    EXPECT_EQ(cp, 0x41u);
    p = qv4::decodeUtf16(cp, p);   // a high surrogate before the NUL
    EXPECT_EQ(cp, kFFFD);
    EXPECT_EQ(p, text + 3);
    // At the NUL the decoder returns its input unchanged with code point 0, so a decoding loop
    // ends there.
    EXPECT_EQ(qv4::decodeUtf16(cp, p), p);
    EXPECT_EQ(cp, 0u);
}

TEST(Utf32, DecoderPassesUnitsUnchecked)
{
    // 0x110000 lies past U+10FFFF yet comes back unchanged; the third bounded call starts at text
    // + 2 and returns it with 0.
    const char32_t text[] = {0x110000, 0x41, 0};
    uint32_t cp = 0;
    const char32_t* p = qv4::decodeUtf32(cp, text, text + 2);
    EXPECT_EQ(cp, 0x110000u);
    p = qv4::decodeUtf32(cp, p, text + 2);
    p = qv4::decodeUtf32(cp, p, text + 2);
    EXPECT_EQ(cp, 0u);
    EXPECT_EQ(p, text + 2);
    EXPECT_EQ(qv4::decodeUtf32(cp, text + 2), text + 2);
    EXPECT_EQ(cp, 0u);
}

TEST(Utf, PreviousStepsBackOverWholeCodePoints)
{
    const uint8_t bytes[] = {0x41, 0xE2, 0x82, 0xAC, 0x80};
    EXPECT_EQ(qv4::prevUtf8(bytes + 4, bytes), bytes + 1);
    EXPECT_EQ(qv4::prevUtf8(bytes + 1, bytes), bytes);
    EXPECT_EQ(qv4::prevUtf8(bytes, bytes), bytes);
    // From bytes + 5 the walk crosses the continuations 0x80, 0xAC and 0x82 but stops at the lower
    // bound bytes + 2 instead of reaching the lead at bytes + 1.
    EXPECT_EQ(qv4::prevUtf8(bytes + 5, bytes + 2), bytes + 2);

    const wchar_t units[] = L"A\xD83D\xDD12";
    EXPECT_EQ(qv4::prevUtf16(units + 3, units), units + 1);
    EXPECT_EQ(qv4::prevUtf16(units + 1, units), units);
    EXPECT_EQ(qv4::prevUtf16(units, units), units);
    // The lower bound units + 2 falls between the two halves of the pair, so the step ends at the
    // bound rather than at the high surrogate.
    EXPECT_EQ(qv4::prevUtf16(units + 3, units + 2), units + 2);

    const char32_t points[] = {0x41, 0x42};
    EXPECT_EQ(qv4::prevUtf32(points + 2, points), points + 1);
    EXPECT_EQ(qv4::prevUtf32(points, points), points);
}

// One sample text in each encoding: A, e acute, euro sign, U+1F512.
const Bytes kUtf8Sample = {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x94, 0x92};
const std::wstring kUtf16Sample = L"A\u00E9\u20AC\xD83D\xDD12";
const std::u32string kUtf32Sample = U"A\u00E9\u20AC\U0001F512";

// The overloads pick the sample by the type of a dummy argument, so a template can fetch the text
// for its unit type with sample(In()).
const Bytes& sample(uint8_t) { return kUtf8Sample; }
const std::wstring& sample(wchar_t) { return kUtf16Sample; }
const std::u32string& sample(char32_t) { return kUtf32Sample; }

template <typename Out, typename In>
void expectTranscodes()
{
    const auto& source = sample(In());
    const auto& expected = sample(Out());
    std::vector<In> terminated(source.begin(), source.end());
    terminated.push_back(0);
    // Four output units per input unit cover the longest case, one UTF-32 unit giving four UTF-8
    // bytes; every slot starts as 0x7F so a write past the returned end shows up.
    std::vector<Out> out(4 * source.size() + 1, Out(0x7F));

    Out* end = qv4::transcodeText(out.data(), source.data(), source.data() + source.size());
    EXPECT_EQ(std::vector<Out>(out.data(), end), std::vector<Out>(expected.begin(), expected.end()));
    EXPECT_EQ(*end, Out(0x7F)) << "no terminator is written";

    // The NUL-terminated form must give the same units without an end pointer.
    end = qv4::transcodeText(out.data(), terminated.data());
    EXPECT_EQ(std::vector<Out>(out.data(), end), std::vector<Out>(expected.begin(), expected.end()));
}

template <typename In>
void expectTranscodesToAll()
{
    expectTranscodes<uint8_t, In>();
    expectTranscodes<wchar_t, In>();
    expectTranscodes<char32_t, In>();
}

TEST(TextTranscode, EveryDirectionGivesTheSameText)
{
    expectTranscodesToAll<uint8_t>();
    expectTranscodesToAll<wchar_t>();
    expectTranscodesToAll<char32_t>();
}

TEST(TextTranscode, StopsAtNulAndAtOverlongNul)
{
    const Bytes bytes = {0x41, 0xC0, 0x80, 0x42};
    wchar_t out[8] = {};
    // The overlong NUL 0xC0 0x80 ends the text like a zero byte, so only 'A' is written and 0x42
    // is never reached.
    EXPECT_EQ(qv4::transcodeText(out, bytes.data(), bytes.data() + bytes.size()), out + 1);

    const wchar_t units[] = L"ab\0cd";
    char32_t points[8] = {};
    // Even with an end five units away, the embedded NUL after "ab" ends both the UTF-32 and the
    // UTF-16 output at two units.
    EXPECT_EQ(qv4::transcodeText(points, units, units + 5), points + 2);
    wchar_t copy[8] = {};
    EXPECT_EQ(qv4::transcodeText(copy, units, units + 5), copy + 2);
}

TEST(TextTranscode, MalformedUtf8BecomesReplacement)
{
    // 0x41 gives A. 0xE2 followed by 0x41 gives U+FFFD with only the lead consumed, so 0x41 gives
    // A again. The stray pair 0x80 0x80 gives one U+FFFD and 0x42 gives B. 0xE2 0x82, cut off by
    // the end, counts as the end, so nothing follows B.
    const Bytes bytes = {0x41, 0xE2, 0x41, 0x80, 0x80, 0x42, 0xE2, 0x82};
    wchar_t out[16] = {};
    wchar_t* end = qv4::transcodeText(out, bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(std::wstring(out, end), L"A\xFFFD" L"A\xFFFD" L"B");
}

TEST(TextLength, CountsUpToNulOrEnd)
{
    const wchar_t units[] = L"abc\0de";
    EXPECT_EQ(qv4::textLength(units), 3u);
    EXPECT_EQ(qv4::textLength(units, units + 2), 2u);
    // A bound past the NUL does not extend the count, because the NUL at index 3 still ends it.
    EXPECT_EQ(qv4::textLength(units, units + 6), 3u);
    const uint8_t bytes[] = {1, 2, 0};
    EXPECT_EQ(qv4::textLength(bytes), 2u);
    const char32_t points[] = {7, 0};
    EXPECT_EQ(qv4::textLength(points, points + 2), 1u);

    char32_t out[4] = {};
    // copyText returns the position after the last copied unit, here out + 1 for the single unit
    // 7, with the NUL not counted.
    EXPECT_EQ(qv4::copyText(out, points), out + 1);
    EXPECT_EQ(out[0], 7u);
}

} // namespace

/*
 * Tests TextCursor, a range of char or wchar_t units that parsers, matchers and searches consume
 * from the front. Number parsers take a target type and a base, and the tests check the exact
 * overflow edge for both unit types in every base from 2 to 36. On failure the value and the
 * cursor must stay as they were, and on success the cursor must stand after what was read.
 * Searches return sub-ranges that tell absent (null) from found but empty, and scan chains
 * literals, text fields and numbers into one pattern.
 */
#include "qv4/core/TextCursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "qv4/core/StringRef.h"

namespace {

using Narrow = qv4::TextCursor<char>;
using Wide = qv4::TextCursor<wchar_t>;

// Converts each char to one unit of the target type, which keeps the ASCII digits and signs used
// here unchanged.
template <typename Char>
std::basic_string<Char> widened(const std::string& text)
{
    return std::basic_string<Char>(text.begin(), text.end());
}

// Writes value in base, producing the least significant digit first and inserting each at the
// front: 255 in base 16 gives 'f' and then another 'f', so "ff". The do-while gives "0" for zero.
std::string inBase(uint64_t value, unsigned base, bool upper = false)
{
    const char* digits = upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

// The digit text plus one, in the same base.
std::string plusOne(std::string text, unsigned base)
{
    const std::string digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Adds one from the last digit, turning a top digit into '0' and carrying left: "19" in base
    // 10 becomes "20", and "zz" in base 36 becomes "00" and then "100". This works on text because
    // UINT64_MAX + 1 cannot be held in uint64_t.
    for (size_t i = text.size(); i-- > 0;) {
        const size_t digit = digits.find(text[i]);
        if (digit + 1 < base) {
            text[i] = digits[digit + 1];
            return text;
        }
        text[i] = '0';
    }
    return "1" + text;
}

// Parses the whole text with the given member; the result is whether it
// succeeded and, on failure, the cursor must not have moved.
template <typename Char, typename T, typename Parse>
bool parsesWhole(const std::string& text, unsigned base, T expected, Parse parse)
{
    const std::basic_string<Char> storage = widened<Char>(text);
    qv4::TextCursor<Char> cursor(storage.data(), storage.data() + storage.size());
    T value{};
    // Calls the given parse member through the pointer-to-member, with the base cast to uint8_t as
    // the members take it.
    if (!(cursor.*parse)(value, static_cast<uint8_t>(base))) {
        EXPECT_EQ(cursor.begin(), storage.data()) << text << " moved the cursor on failure";
        return false;
    }
    // Success must consume the whole text, so a parser that stops early on a valid digit is caught
    // here.
    EXPECT_TRUE(cursor.isEmpty()) << text;
    EXPECT_EQ(value, expected) << text << " in base " << base;
    return true;
}

template <typename Char>
void checkOverflowEdgesInEveryBase()
{
    using C = qv4::TextCursor<Char>;
    // For each base, the largest value of every type must parse and the next value must fail; the
    // signed types also check their minimum, written as '-' and its magnitude, and one past it.
    for (unsigned base = 2; base <= 36; ++base) {
        SCOPED_TRACE(testing::Message() << "base " << base);
        EXPECT_TRUE(parsesWhole<Char>(inBase(UINT8_MAX, base), base, uint8_t{UINT8_MAX}, &C::parseUInt8));
        EXPECT_FALSE(parsesWhole<Char>(inBase(UINT8_MAX + 1, base), base, uint8_t{}, &C::parseUInt8));
        // Upper-case digits here check that letter digits are read regardless of case.
        EXPECT_TRUE(parsesWhole<Char>(inBase(UINT16_MAX, base, true), base, uint16_t{UINT16_MAX}, &C::parseUInt16));
        EXPECT_FALSE(parsesWhole<Char>(inBase(UINT16_MAX + 1, base), base, uint16_t{}, &C::parseUInt16));
        EXPECT_TRUE(parsesWhole<Char>(inBase(UINT32_MAX, base), base, uint32_t{UINT32_MAX}, &C::parseUInt32));
        EXPECT_FALSE(parsesWhole<Char>(inBase(UINT32_MAX + 1ull, base), base, uint32_t{}, &C::parseUInt32));
        EXPECT_TRUE(parsesWhole<Char>(inBase(UINT64_MAX, base), base, uint64_t{UINT64_MAX}, &C::parseUInt64));
        // UINT64_MAX + 1 is formed as text by plusOne, since the integer would wrap to 0.
        EXPECT_FALSE(parsesWhole<Char>(plusOne(inBase(UINT64_MAX, base), base), base, uint64_t{}, &C::parseUInt64));

        EXPECT_TRUE(parsesWhole<Char>(inBase(INT32_MAX, base), base, int32_t{INT32_MAX}, &C::parseInt32));
        EXPECT_FALSE(parsesWhole<Char>(inBase(INT32_MAX + 1ull, base), base, int32_t{}, &C::parseInt32));
        EXPECT_TRUE(parsesWhole<Char>("-" + inBase(INT32_MAX + 1ull, base), base, int32_t{INT32_MIN}, &C::parseInt32));
        EXPECT_FALSE(parsesWhole<Char>("-" + inBase(INT32_MAX + 2ull, base), base, int32_t{}, &C::parseInt32));
        EXPECT_TRUE(parsesWhole<Char>(inBase(INT64_MAX, base), base, int64_t{INT64_MAX}, &C::parseInt64));
        EXPECT_FALSE(parsesWhole<Char>(inBase(INT64_MAX + 1ull, base), base, int64_t{}, &C::parseInt64));
        EXPECT_TRUE(parsesWhole<Char>("-" + inBase(INT64_MAX + 1ull, base), base, int64_t{INT64_MIN}, &C::parseInt64));
        EXPECT_FALSE(parsesWhole<Char>("-" + inBase(INT64_MAX + 2ull, base), base, int64_t{}, &C::parseInt64));
        // A magnitude beyond uint64_t must fail as int64_t as well, not wrap into range.
        EXPECT_FALSE(parsesWhole<Char>("-" + plusOne(inBase(UINT64_MAX, base), base), base, int64_t{}, &C::parseInt64));
    }
}

TEST(TextCursor, IntegersAtTheOverflowEdgesInEveryBase)
{
    checkOverflowEdgesInEveryBase<char>();
    checkOverflowEdgesInEveryBase<wchar_t>();
}

TEST(TextCursor, IntegerParsingRules)
{
    struct Case {
        const char* text;
        unsigned base;
        bool ok;
        int64_t value;
        size_t consumed;
    };
    // "300" fails with nothing consumed rather than stopping at "30", so overflow rejects the
    // whole number. Reading stops at the first non-digit, as in "12ab", and a byte at or above
    // 0x80 also ends it. '+' is refused for unsigned types, and bases 0, 1 and 37 are refused. In
    // base 36, "73" is 7 × 36 + 3 = 255, while "zz" is 35 × 36 + 35 = 1295 and overflows.
    const Case uint8Cases[] = {
        {"255", 10, true, 255, 3},  {"256", 10, false, 0, 0}, {"300", 10, false, 0, 0},
        {"12ab", 10, true, 12, 2},  {"ff", 16, true, 255, 2}, {"FF", 16, true, 255, 2},
        {"g", 16, false, 0, 0},     {"1", 1, false, 0, 0},    {"1", 37, false, 0, 0},
        {"1", 0, false, 0, 0},      {"", 10, false, 0, 0},    {"000255", 10, true, 255, 6},
        {"+1", 10, false, 0, 0},    {"zz", 36, false, 0, 0},  {"73", 36, true, 255, 2},
        {"12\xB3", 10, true, 12, 2}, {"1\xB0", 10, true, 1, 1},
    };
    for (const Case& c : uint8Cases) {
        Narrow cursor(c.text);
        uint8_t value = 7;
        EXPECT_EQ(cursor.parseUInt8(value, static_cast<uint8_t>(c.base)), c.ok) << c.text << " base " << c.base;
        // On failure the value must keep its 7.
        EXPECT_EQ(value, c.ok ? c.value : 7) << c.text;
        EXPECT_EQ(cursor.begin() - c.text, static_cast<ptrdiff_t>(c.consumed)) << c.text;
    }

    // Signed parsing takes one optional sign, so "+5" and "-0" read. A sign with no digits after
    // it, a second sign, or a space after the sign fails with nothing consumed. "-ff" in base 16
    // shows that the base applies after the sign.
    const Case int32Cases[] = {
        {"-2147483648", 10, true, INT32_MIN, 11}, {"2147483648", 10, false, 0, 0}, {"+5", 10, true, 5, 2},
        {"-", 10, false, 0, 0},                   {"+", 10, false, 0, 0},          {"-0", 10, true, 0, 2},
        {"+-1", 10, false, 0, 0},                 {"- 1", 10, false, 0, 0},        {"-12x", 10, true, -12, 3},
        {"-ff", 16, true, -255, 3},
    };
    for (const Case& c : int32Cases) {
        Narrow cursor(c.text);
        int32_t value = 7;
        EXPECT_EQ(cursor.parseInt32(value, static_cast<uint8_t>(c.base)), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 7) << c.text;
        EXPECT_EQ(cursor.begin() - c.text, static_cast<ptrdiff_t>(c.consumed)) << c.text;
    }

    uint32_t value = 0;
    // With no base given the text is read as decimal, and 4294967295 is the uint32_t maximum.
    EXPECT_TRUE(Narrow("4294967295").parseUInt32(value));
    EXPECT_FALSE(Narrow("4294967296").parseUInt32(value));
    EXPECT_FALSE(Narrow("10000000000").parseUInt32(value));
    int64_t big = 0;
    EXPECT_TRUE(Narrow("-9223372036854775808").parseInt64(big));
    EXPECT_EQ(big, INT64_MIN);
    EXPECT_FALSE(Narrow("9223372036854775808").parseInt64(big));
    // A default-built cursor has no text, so parsing fails.
    EXPECT_FALSE(Narrow().parseInt64(big));
}

TEST(TextCursor, WideUnitsOutsideAsciiEndANumber)
{
    const wchar_t* text = L"12\uFF13";  // a full-width digit three
    Wide cursor(text);
    uint16_t value = 0;
    // Only ASCII digits count, so the parse reads 12 and stops before the full-width unit.
    EXPECT_TRUE(cursor.parseUInt16(value));
    EXPECT_EQ(value, 12);
    EXPECT_EQ(cursor.begin(), text + 2);

    uint8_t byte = 0;
    EXPECT_FALSE(Wide(L"\u0661").parseUInt8(byte)) << "an Arabic-Indic digit is no digit";
}

TEST(TextCursor, HexFieldsMustFillTheText)
{
    uint8_t byte = 0;
    uint32_t word = 0;
    // parseHexField must read the whole text and fit the target: "ff" fills a byte, and eight
    // digits with leading zeros fill a uint32_t.
    EXPECT_TRUE(Narrow("ff").parseHexField(byte));
    EXPECT_EQ(byte, 0xFF);
    EXPECT_TRUE(Narrow("00000190").parseHexField(word));
    EXPECT_EQ(word, 0x190u);
    EXPECT_TRUE(Narrow("DEADBEEF").parseHexField(word));
    EXPECT_EQ(word, 0xDEADBEEFu);

    // "100" overflows a byte, "ff " leaves a space unread, "" has no digits and "x1" starts with a
    // non-digit; each fails with the byte and the cursor unchanged.
    for (const char* bad : {"100", "ff ", "", "x1"}) {
        Narrow cursor(bad);
        byte = 9;
        EXPECT_FALSE(cursor.parseHexField(byte)) << bad;
        EXPECT_EQ(byte, 9) << bad;
        EXPECT_EQ(cursor.begin(), bad);
    }
}

TEST(TextCursor, MatchingAndComparison)
{
    Narrow shortText("a");
    // A literal longer than the text fails without consuming anything, as size() still being 1
    // shows.
    EXPECT_FALSE(shortText.skipLiteral("ab"));
    EXPECT_EQ(shortText.size(), 1u);
    EXPECT_TRUE(shortText.startsWith(""));
    EXPECT_FALSE(shortText.skipChar('b'));
    // skipChar consumes the unit only on a match, so the second 'a' check fails on the now empty
    // cursor.
    EXPECT_TRUE(shortText.skipChar('a'));
    EXPECT_FALSE(shortText.skipChar('a'));
    EXPECT_FALSE(shortText.endsWithChar('a')) << "empty now";

    Narrow word("MODBUS NOW >3");
    EXPECT_TRUE(word.skipLiteral("MODBUS "));
    EXPECT_TRUE(word.startsWith("NOW "));
    EXPECT_TRUE(word.endsWithChar('3'));
    // equals compares the whole remaining text, so both a shorter and a longer literal fail.
    EXPECT_TRUE(word.equals("NOW >3"));
    EXPECT_FALSE(word.equals("NOW >"));
    EXPECT_FALSE(word.equals("NOW >33"));

    EXPECT_TRUE(Wide(L"aBc").equalsNoCase(L"ABC"));
    EXPECT_FALSE(Wide(L"aBc").equals(L"ABC"));
    EXPECT_TRUE(Wide(L"file").startsWithNoCase(L"Fi"));
    EXPECT_FALSE(Wide(L"жук").startsWithNoCase(L"Ж")) << "only ASCII letters fold";
    EXPECT_TRUE(Wide(L"main.html").endsWith(L".html"));
    EXPECT_FALSE(Wide(L"html").endsWith(L".html"));

    EXPECT_TRUE(qv4::charEqualsNoCase('q', 'Q'));
    EXPECT_FALSE(qv4::charEqualsNoCase('[', '{')) << "not letters, though one bit apart";
    EXPECT_FALSE(qv4::charEqualsNoCase(L'@', L'`'));
}

TEST(TextCursor, SearchesTellAbsentFromFoundAtTheEnd)
{
    const wchar_t* url = L"file:///C:/UI/main.html#@a@b@cmd";
    // afterLast returns the text after the last '@', passing over the earlier ones.
    EXPECT_EQ(Wide(url).afterLast(L'@').toString(), L"cmd");
    EXPECT_TRUE(Wide(L"abc").afterLast(L'@').isNull());
    // A trailing delimiter gives an empty but non-null range, while a missing one gives a null
    // range, so callers can tell the two apart.
    const Wide atEnd = Wide(L"abc@").afterLast(L'@');
    EXPECT_TRUE(atEnd.isEmpty());
    EXPECT_FALSE(atEnd.isNull());

    EXPECT_EQ(Wide(L"log.html?dev=5").afterFirst(L"dev=").toString(), L"5");
    EXPECT_TRUE(Wide(L"log.html?dev=").afterFirst(L"dev=").isEmpty());
    EXPECT_FALSE(Wide(L"log.html?dev=").afterFirst(L"dev=").isNull());
    EXPECT_TRUE(Wide(L"log.html").afterFirst(L"dev=").isNull());
    // An empty needle is never found, so afterFirst and find give null for it.
    EXPECT_TRUE(Wide(L"log.html").afterFirst(L"").isNull());

    const wchar_t* classes = L"box errhilite wide";
    // find returns the matched range itself: "errhilite" starts 4 units in and spans 9, and "wide"
    // ends at unit 18, the end of the text.
    const Wide found = Wide(classes).find(L"errhilite");
    EXPECT_EQ(found.begin(), classes + 4);
    EXPECT_EQ(found.size(), 9u);
    EXPECT_EQ(Wide(classes).find(L"wide").end(), classes + 18);
    EXPECT_TRUE(Wide(classes).find(L"wider").isNull());
    EXPECT_TRUE(Wide(classes).find(L"").isNull());
    EXPECT_TRUE(Wide().find(L"x").isNull());
    const wchar_t* text = L"aXbXc";
    // findRange takes the needle as a cursor; "Xc" matches at the second 'X', unit 3, not at the
    // first.
    EXPECT_EQ(Wide(text).findRange(Wide(L"Xc")).begin(), text + 3);
}

TEST(TextCursor, ReadUntilLeavesTheDelimiter)
{
    Narrow cursor(";x");
    Narrow field("unchanged");
    // When the delimiter comes first the field is empty but the call succeeds, and the delimiter
    // stays in the cursor.
    EXPECT_TRUE(cursor.readUntil(field, ";"));
    EXPECT_TRUE(field.isEmpty());
    EXPECT_TRUE(cursor.equals(";x"));

    Narrow tag("-INPUTS];500;");
    // The delimiter can be several units long, and the cursor stops before the whole "];".
    EXPECT_TRUE(tag.readUntil(field, "];"));
    EXPECT_TRUE(field.equals("-INPUTS"));
    EXPECT_TRUE(tag.equals("];500;"));

    for (const char* delimiter : {"", "#"}) {
        Narrow rest("a;b");
        // An empty delimiter, or one that never occurs, fails and leaves the cursor where it was.
        EXPECT_FALSE(rest.readUntil(field, delimiter));
        EXPECT_TRUE(rest.equals("a;b"));
    }
    EXPECT_FALSE(Narrow("").readUntil(field, ";"));

    Narrow whole("abc;");
    // readFieldToEnd needs the delimiter to be the last thing in the text, and it then consumes
    // both the field and the delimiter. With text after the delimiter it fails and leaves the
    // cursor unchanged.
    EXPECT_TRUE(whole.readFieldToEnd(field, ";"));
    EXPECT_TRUE(field.equals("abc"));
    EXPECT_TRUE(whole.isEmpty());
    Narrow longer("abc;x");
    EXPECT_FALSE(longer.readFieldToEnd(field, ";"));
    EXPECT_TRUE(longer.equals("abc;x"));
}

TEST(TextCursor, TaggedTokens)
{
    struct Case {
        const char* text;
        bool ok;
        uint8_t address;
        uint16_t index;
    };
    // A token is the tag, '@', a decimal address that must fit uint8_t, '#', and an index that
    // must fit the index type. A missing '@', missing digits, an overflow, a sign on an unsigned
    // index or anything after the index makes it fail.
    const Case cases[] = {
        {"?LOG@3#100", true, 3, 100}, {"?LOG@255#65535", true, 255, 65535}, {"?LOG@3#", false, 0, 0},
        {"?LOG@3#100x", false, 0, 0}, {"?LOG@256#1", false, 0, 0},          {"?LOG3#1", false, 0, 0},
        {"?LOG@3#65536", false, 0, 0}, {"?LOG@3#+1", false, 0, 0},          {"?LO", false, 0, 0},
        {"?LOG@#1", false, 0, 0},
    };
    for (const Case& c : cases) {
        Narrow cursor(c.text);
        uint8_t address = 0;
        uint16_t index = 0;
        EXPECT_EQ(cursor.parseTagged("?LOG", address, index), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.text;
            EXPECT_EQ(index, c.index) << c.text;
            EXPECT_EQ(*cursor.begin(), '#') << "stands after the address";
        }
    }

    Narrow signedForm("+ALGO@7#-5");
    uint8_t address = 0;
    int32_t index = 0;
    // With an int32_t index a sign is allowed, so "-5" reads as -5 and the whole token is
    // consumed.
    EXPECT_TRUE(signedForm.parseTagged("+ALGO", address, index));
    EXPECT_EQ(address, 7);
    EXPECT_EQ(index, -5);
    EXPECT_TRUE(signedForm.isEmpty());
    EXPECT_TRUE(Narrow("+ALGO@7#+2147483647").parseTagged("+ALGO", address, index));
    EXPECT_FALSE(Narrow("+ALGO@7#2147483648").parseTagged("+ALGO", address, index));
    EXPECT_FALSE(Narrow("+ALGO@7#-").parseTagged("+ALGO", address, index));

    // The address-only form fails when anything follows the address, such as "#1", or when the
    // address has no digits.
    EXPECT_TRUE(Narrow("+HDR@12").parseTagged("+HDR", address));
    EXPECT_EQ(address, 12);
    EXPECT_FALSE(Narrow("+HDR@12#1").parseTagged("+HDR", address));
    EXPECT_FALSE(Narrow("+HDR@").parseTagged("+HDR", address));
}

TEST(TextCursor, ScanReadsPatternsOfLiteralsFieldsAndNumbers)
{
    Narrow tail(";\"done\";A}");
    Narrow doneEvent;
    Narrow flag;
    // scan matches its arguments in order: a literal must appear at the cursor, a cursor argument
    // takes the text up to the next literal, and scanEnd requires the end of the text. So an "x"
    // after "}" or a missing "}" makes it fail.
    EXPECT_TRUE(tail.scan(";", doneEvent, ";", flag, "}", qv4::scanEnd));
    EXPECT_TRUE(doneEvent.equals("\"done\""));
    EXPECT_TRUE(flag.equals("A"));
    EXPECT_FALSE(Narrow(";e;A}x").scan(";", doneEvent, ";", flag, "}", qv4::scanEnd));
    EXPECT_FALSE(Narrow(";e;A").scan(";", doneEvent, ";", flag, "}", qv4::scanEnd));

    auto readRecord = [](const char* line) {
        Narrow key, flags, first, second;
        int64_t absolute = -1;
        uint32_t timeWord = 0;
        uint8_t code = 0;
        uint16_t sequence = 0;
        Narrow cursor(line);
        uint32_t keyValue = 0;
        uint8_t flagsValue = 0;
        // Each number is parsed by the type of its target, so 256 for the uint8_t code fails the
        // record; the text fields key and flags are checked as hex afterwards.
        return cursor.scan("|", key, "|", absolute, "|", timeWord, "|[", code, "]|", flags, "|", sequence, "|(", first,
                           ";", second, ")|", qv4::scanEnd) &&
               key.parseHexField(keyValue) && flags.parseHexField(flagsValue) && keyValue == 0x190 &&
               absolute == -7 && timeWord == 4000 && code == 49 && sequence == 25 && flagsValue == 0;
    };
    EXPECT_TRUE(readRecord("|00000190|-7|4000|[49]|00|25|(00000002;00000000)|"));
    EXPECT_FALSE(readRecord("|00000190|-7|4000|[256]|00|25|(00000002;00000000)|"));
    // Without the final "|" the pattern runs out of text, and the record fails.
    EXPECT_FALSE(readRecord("|00000190|-7|4000|[49]|00|25|(00000002;00000000)"));
    EXPECT_FALSE(readRecord("# ZEL-8 ID=3"));
}

TEST(TextCursor, Construction)
{
    // A null pointer gives a null cursor, while "" gives an empty one that is not null.
    EXPECT_TRUE(Narrow(static_cast<const char*>(nullptr)).isNull());
    EXPECT_TRUE(Narrow("").isEmpty());
    EXPECT_FALSE(Narrow("").isNull());

    const qv4::StringRef counted = qv4::StringRef::fromChars("a@b", 3);
    const auto holder = counted.toCStr();
    // The holder's range covers its counted text, so searching it finds the '@' of the counted
    // StringRef.
    EXPECT_EQ(holder.range().afterLast('@').toString(), "b");
    EXPECT_TRUE(qv4::CStrHolder<char>().range().isNull());
}

}  // namespace

/*
 * Tests StringRef, a view of narrow or wide text that is either counted or NUL-terminated, and
 * CStrHolder, the NUL-terminated text that toCStr and toWCStr return, which either borrows the
 * original or owns a copy. The tests check the flags and length each constructor records and the
 * character checks at both ends. They check when a holder borrows and when it copies or cuts its
 * buffer, and conversion between the ANSI code page and UTF-16. The last two tests cover the
 * multiByteToWide and wideToMultiByte functions of CodePage directly.
 */
#include "qv4/core/StringRef.h"

#include "qv4/core/CodePage.h"
#include "qv4/core/TextCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using qv4::CStrHolder;
using qv4::StringRef;

namespace {

// The tests run with the Russian ANSI code page (1251): 0xC0 is U+0410, 0xC6 U+0416.
constexpr char kAnsiZhuk[] = "\xC6\xF3\xEA";
constexpr wchar_t kWideZhuk[] = L"\u0416\u0443\u043A";

TEST(StringRef, ConstructorsSetWidthAndTermination)
{
    const std::string narrow = "ab";
    const std::wstring wide = L"abc";
    // Bit 0 of flags marks wide text and bit 1 NUL termination; the NUL-terminated forms record
    // length 0, so their length is not counted when the ref is made.
    struct Case {
        StringRef ref;
        uint32_t flags;
        uint64_t length;
    } cases[] = {
        {StringRef::fromChars("ab", 2), 0, 2},
        {StringRef::fromWChars(L"ab", 2), 1, 2},
        {StringRef::fromCStr("ab"), 2, 0},
        {StringRef::fromWCStr(L"ab"), 3, 0},
        {StringRef::fromString(narrow), 0, 2},
        {StringRef::fromWString(wide), 1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ref.flags(), c.flags);
        EXPECT_EQ(c.ref.length(), c.length);
        EXPECT_EQ(c.ref.isWide(), (c.flags & 1) != 0);
        EXPECT_EQ(c.ref.isNulTerminated(), (c.flags & 2) != 0);
    }
    // fromString keeps a pointer to the string's own buffer rather than a copy.
    EXPECT_EQ(StringRef::fromString(narrow).data(), narrow.data());
}

TEST(StringRef, EmptinessAndFirstAndLastCharacter)
{
    // The last character comes from the counted length even past an embedded NUL: "ba\0c" with
    // count 4 ends with 'c', while L"abcd" with count 2 ends with 'b'. A null pointer, a count of
    // 0 and empty C strings are all empty.
    struct Case {
        StringRef ref;
        bool empty;
        bool startsWithA;
        bool endsWithC;
    } cases[] = {
        {StringRef(), true, false, false},
        {StringRef::fromWCStr(nullptr), true, false, false},
        {StringRef::fromChars("abc", 0), true, false, false},
        {StringRef::fromCStr(""), true, false, false},
        {StringRef::fromWCStr(L""), true, false, false},
        {StringRef::fromCStr("abc"), false, true, true},
        {StringRef::fromWCStr(L"abc"), false, true, true},
        {StringRef::fromChars("abcd", 3), false, true, true},
        {StringRef::fromWChars(L"abcd", 2), false, true, false},
        {StringRef::fromChars("ba\0c", 4), false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ref.isEmpty(), c.empty);
        EXPECT_EQ(c.ref.startsWithChar('a'), c.startsWithA);
        EXPECT_EQ(c.ref.endsWithChar('c'), c.endsWithC);
    }
}

TEST(StringRef, CharacterIsSignExtendedBeforeComparingWithWideUnit)
{
    // The char is sign-extended before comparing, so '\xC0' matches the wide unit 0xFFC0 and not
    // 0x00C0.
    EXPECT_TRUE(StringRef::fromCStr("\xC0").startsWithChar('\xC0'));
    EXPECT_TRUE(StringRef::fromWCStr(L"\xFFC0").startsWithChar('\xC0'));
    EXPECT_FALSE(StringRef::fromWCStr(L"\u00C0").endsWithChar('\xC0'));
}

TEST(StringRef, NarrowNulTerminatedTextIsBorrowed)
{
    const char text[] = "hello";
    // NUL-terminated narrow text is handed back as it is: the holder points at text, does not own
    // it, and still reports its length of 5.
    const CStrHolder<char> held = StringRef::fromCStr(text).toCStr();
    EXPECT_EQ(held.data(), text);
    EXPECT_EQ(held.length(), 5u);
    EXPECT_FALSE(held.owned());

    const wchar_t wide[] = L"hi";
    const CStrHolder<wchar_t> wideHeld = StringRef::fromWCStr(wide).toWCStr();
    EXPECT_EQ(wideHeld.data(), wide);
    EXPECT_FALSE(wideHeld.owned());
}

TEST(StringRef, CountedTextIsCopiedWithTerminator)
{
    const char text[] = "abcdef";
    // Counted text has no terminator to lend, so a 3-unit copy ending in a NUL is made and owned.
    const CStrHolder<char> held = StringRef::fromChars(text, 3).toCStr();
    EXPECT_TRUE(held.owned());
    EXPECT_NE(held.data(), text);
    EXPECT_EQ(held.length(), 3u);
    EXPECT_STREQ(held.cStr(), "abc");

    const CStrHolder<wchar_t> wide = StringRef::fromWChars(L"xyz", 2).toWCStr();
    EXPECT_TRUE(wide.owned());
    EXPECT_STREQ(wide.cStr(), L"xy");
}

TEST(StringRef, NullTextGivesNullHolderAndEmptyStrings)
{
    const CStrHolder<char> held = StringRef().toCStr();
    EXPECT_EQ(held.data(), nullptr);
    EXPECT_EQ(held.length(), 0u);
    EXPECT_FALSE(held.owned());
    // A null holder still gives "" from cStr, so callers can print it without a null check.
    EXPECT_STREQ(held.cStr(), "");
    EXPECT_EQ(StringRef().toWCStr().data(), nullptr);
    EXPECT_EQ(StringRef().toString(), "");
    EXPECT_EQ(StringRef().toWString(), L"");
}

TEST(StringRef, ConvertsBetweenAnsiCodePageAndUtf16)
{
    EXPECT_EQ(StringRef::fromCStr("\xC0").toWString(), L"\u0410");
    EXPECT_EQ(StringRef::fromChars(kAnsiZhuk, 3).toWString(), kWideZhuk);
    EXPECT_EQ(StringRef::fromWCStr(kWideZhuk).toString(), kAnsiZhuk);
    // Only the two counted wide units are converted, giving two ANSI bytes.
    EXPECT_EQ(StringRef::fromWChars(kWideZhuk, 2).toString(), "\xC6\xF3");

    // Converting narrow to wide needs a new buffer here, so the holder owns it even though the
    // source was NUL-terminated.
    const CStrHolder<wchar_t> wide = StringRef::fromCStr(kAnsiZhuk).toWCStr();
    EXPECT_TRUE(wide.owned());
    EXPECT_EQ(wide.length(), 3u);
    EXPECT_STREQ(wide.cStr(), kWideZhuk);
}

TEST(StringRef, UnmappableCharacterBecomesQuestionMark)
{
    // A character with no ANSI form becomes '?', and the units around it are kept.
    EXPECT_EQ(StringRef::fromWCStr(L"a\u4E2Db").toString(), "a?b");
}

TEST(StringRef, EmbeddedNulsOfCountedTextAreKept)
{
    // Counted text keeps its NUL in both conversions, so both results have length 3.
    EXPECT_EQ(StringRef::fromChars("a\0b", 3).toString(), std::string("a\0b", 3));
    EXPECT_EQ(StringRef::fromChars("a\0b", 3).toWString(), std::wstring(L"a\0b", 3));
}

TEST(StringRef, BstrTextStopsAtFirstNul)
{
    const wchar_t bstrText[] = L"ab\0cd";
    EXPECT_EQ(qv4::bstrToWstring(bstrText), L"ab");
    EXPECT_EQ(qv4::bstrToWstring(nullptr), L"");
}

TEST(CStrHolder, TruncateCopiesBorrowedTextAndLeavesItUntouched)
{
    const char text[] = "borrowed";
    CStrHolder<char> held = StringRef::fromCStr(text).toCStr();
    // Truncating borrowed text copies the first 3 units into an owned buffer, so the caller's text
    // keeps all its units.
    held.truncate(3);
    EXPECT_TRUE(held.owned());
    EXPECT_STREQ(held.cStr(), "bor");
    EXPECT_EQ(held.length(), 3u);
    EXPECT_STREQ(text, "borrowed");
}

TEST(CStrHolder, TruncateCutsOwnedBufferInPlace)
{
    CStrHolder<wchar_t> held = StringRef::fromCStr("abcd").toWCStr();
    const wchar_t* buffer = held.data();
    held.truncate(1);
    EXPECT_EQ(held.data(), buffer);
    EXPECT_STREQ(held.cStr(), L"a");
    // Truncating past the length changes nothing, and the length stays 1.
    held.truncate(5);
    EXPECT_EQ(held.length(), 1u);
}

TEST(CStrHolder, TruncateAtOrPastLengthKeepsBorrowing)
{
    const char text[] = "abc";
    CStrHolder<char> held = StringRef::fromCStr(text).toCStr();
    // Truncating at the length changes nothing, so no copy is made and the holder still borrows.
    held.truncate(3);
    EXPECT_EQ(held.data(), text);
    EXPECT_FALSE(held.owned());
}

TEST(CStrHolder, MoveHandsOverTheBuffer)
{
    CStrHolder<char> first = StringRef::fromChars("abc", 3).toCStr();
    const char* buffer = first.data();
    CStrHolder<char> second = std::move(first);
    EXPECT_EQ(second.data(), buffer);
    EXPECT_TRUE(second.owned());
    // The moved-from holder ends up null and not owning, so it cannot free the buffer the other
    // one now holds.
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_FALSE(first.owned());
    first = std::move(second);
    EXPECT_EQ(first.data(), buffer);
}

TEST(CStrHolder, RangeCoversTheTextWithoutTerminator)
{
    const CStrHolder<wchar_t> held = StringRef::fromCStr("ab").toWCStr();
    const qv4::TextCursor<wchar_t> range = held.range();
    EXPECT_EQ(range.begin(), held.data());
    EXPECT_EQ(range.size(), 2u);
    // A default holder gives a null range, not an empty one.
    EXPECT_TRUE(CStrHolder<char>().range().isNull());
}

TEST(CodePage, NullTextGivesNullAndEmptyTextGivesEmptyBuffer)
{
    uint64_t length = 7;
    // length is an out parameter: it is set to 0 even when the text is null and nullptr comes
    // back.
    EXPECT_EQ(qv4::multiByteToWide(qv4::kAnsiCodePage, nullptr, length), nullptr);
    EXPECT_EQ(length, 0u);
    length = 7;
    EXPECT_EQ(qv4::wideToMultiByte(qv4::kAnsiCodePage, nullptr, 4, length), nullptr);
    EXPECT_EQ(length, 0u);

    length = 7;
    // The caller owns the returned buffer and frees it with delete[] through unique_ptr; a count
    // of 0 still yields a buffer that holds only the terminator.
    std::unique_ptr<wchar_t[]> empty(qv4::multiByteToWide(qv4::kAnsiCodePage, "abc", 0, length));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(empty[0], L'\0');
}

TEST(CodePage, ConvertsInTheNamedCodePage)
{
    // 65001 is the Windows UTF-8 code page, where the two-byte sequence becomes one wide unit, so
    // the length is 2.
    constexpr unsigned kUtf8 = 65001;
    uint64_t length = 0;
    std::unique_ptr<wchar_t[]> wide(qv4::multiByteToWide(kUtf8, "\xD0\x96x", length));
    EXPECT_EQ(length, 2u);
    EXPECT_STREQ(wide.get(), L"\u0416x");

    // The explicit count of 3 includes the embedded NUL, so the output is 4 bytes: two for U+0416,
    // the NUL, and 'z'.
    std::unique_ptr<char[]> narrow(qv4::wideToMultiByte(kUtf8, L"\u0416\0z", 3, length));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::string(narrow.get(), length), std::string("\xD0\x96\0z", 4));
}

} // namespace

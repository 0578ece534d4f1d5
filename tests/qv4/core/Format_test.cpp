/*
 * Tests formatArray and its format front ends. In a pattern, %N (one digit, 1-9) inserts argument
 * N. Fill characters between % and the digit set a minimum width: each 0 or _ adds one place,
 * padded with zeros or spaces. %% gives %, and a malformed or out-of-range reference is dropped.
 * Narrow arguments are converted through the ANSI code page, and each argument ends at its first
 * NUL.
 */
#include "qv4/core/Format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qv4::StringRef;

struct FormatCase {
    const wchar_t* pattern;
    std::vector<std::wstring> args;
    const wchar_t* expected;
};

// formatArray takes an array of pointers, so the StringRefs are built first and kept alive in refs
// while their addresses are passed.
std::wstring formatWith(const wchar_t* pattern, const std::vector<std::wstring>& args)
{
    std::vector<StringRef> refs(args.begin(), args.end());
    std::vector<const StringRef*> pointers;
    for (const StringRef& ref : refs)
        pointers.push_back(&ref);
    return qv4::formatArray(pattern, pointers.data(), static_cast<int>(pointers.size()));
}

TEST(Format, PatternsAndFill)
{
    // Each fill character adds one to the width: "%01" with "7" pads to 2 and gives "07", "%002"
    // with "5" gives "005", and "%__1" gives "  7". A longer argument is never cut, as with 12345.
    const FormatCase cases[] = {
        {L"Запись %1 из %2", {L"3", L"10"}, L"Запись 3 из 10"},
        {L"%01:%02", {L"7", L"5"}, L"07:05"},
        {L"%1.%002", {L"12", L"5"}, L"12.005"},
        {L"%1.%02.%03", {L"1", L"2", L"3"}, L"1.02.03"},
        {L"20%01-%02-%03 %04:%05:%06", {L"4", L"3", L"5", L"14", L"7", L"9"}, L"2004-03-05 14:07:09"},
        {L"%1\\%02%03_%4", {L"C:", L"1", L"2", L"log"}, L"C:\\0102_log"},
        {L"[%__1]", {L"7"}, L"[  7]"},
        {L"[%_1]", {L"17"}, L"[17]"},
        {L"[%0001]", {L"12345"}, L"[12345]"},
        {L"%0009", {L"", L"", L"", L"", L"", L"", L"", L"", L"9"}, L"0009"},
        {L"%9%1", {L"a", L"", L"", L"", L"", L"", L"", L"", L"i"}, L"ia"},
        {L"%1%1", {L"ab"}, L"abab"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(formatWith(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(Format, PercentSignsAndDroppedReferences)
{
    // An unknown character after %, a lone trailing %, a reference past the argument count, and
    // fill with no digit after it are all dropped. In "%0_1" the switch from '0' to '_' drops the
    // reference, so "1" is left as plain text.
    const FormatCase cases[] = {
        {L"100%%", {}, L"100%"},
        {L"%%1", {L"a"}, L"%1"},
        {L"50%", {}, L"50"},
        {L"a%qb", {}, L"ab"},
        {L"%2", {L"x"}, L""},
        {L"[%_3]", {L"7"}, L"[]"},
        {L"x%05y", {L"1"}, L"xy"},
        {L"abc%00", {}, L"abc"},
        {L"abc%__", {L"1"}, L"abc"},
        {L"%0_1", {L"z"}, L"1"},
        {L"%1", {}, L""},
        {L"", {L"a"}, L""},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(formatWith(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(Format, NullPatternGivesEmptyText)
{
    EXPECT_EQ(qv4::formatArray(nullptr, nullptr, 0), L"");
    EXPECT_EQ(qv4::format(StringRef(), L"a"), L"");
}

TEST(Format, NarrowTextIsTakenInTheAnsiCodePage)
{
    // Narrow arguments, and a narrow pattern below, are read through the ANSI code page,
    // Windows-1251 on this platform.
    EXPECT_EQ(qv4::format(L"%1!", "\xC6\xF3\xEA"), L"\u0416\u0443\u043A!");
    EXPECT_EQ(qv4::format("%1-%02", std::string("a"), std::wstring(L"b")), L"a-0b");
}

TEST(Format, ArgumentsAreCutAtTheirFirstNul)
{
    const wchar_t wide[] = L"ab\0cd";
    const char narrow[] = "xy\0z";
    // Explicit lengths do not override the NUL cut: "ab\0cd" inserts "ab" and "xy\0z" inserts
    // "xy".
    EXPECT_EQ(qv4::format(L"%1|%02|%3", StringRef::fromWChars(wide, 5), StringRef::fromChars(narrow, 4),
                          StringRef::fromWChars(wide, 1)),
              L"ab|xy|a");
    // The argument is empty after the cut, so only the fill of three zeros remains.
    EXPECT_EQ(qv4::format(L"%001", StringRef::fromChars("\0a", 2)), L"000");
}

TEST(Format, NullArgumentInsertsNothing)
{
    // A null argument inserts nothing, but its fill still applies, giving "00".
    EXPECT_EQ(qv4::format(L"<%1><%02>", StringRef(), StringRef::fromWCStr(nullptr)), L"<><00>");
}

TEST(Format, FrontEndsTakeUpToNineArguments)
{
    EXPECT_EQ(qv4::format(L"x"), L"x");
    EXPECT_EQ(qv4::format(L"%9%8%7%6%5%4%3%2%1", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"),
              L"987654321");
}

} // namespace

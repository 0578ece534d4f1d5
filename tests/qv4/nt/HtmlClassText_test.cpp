/*
 * Tests the class-attribute helpers. findClassWord returns a view into the text of a whole word
 * delimited only by spaces, or an empty view when none matches. replaceRange splices over such a
 * view in place, and removeAllOccurrences strips every occurrence of a substring.
 */
#include "qv4/nt/HtmlClassText.h"

#include <gtest/gtest.h>

TEST(HtmlClassText, FindsWholeBlankSeparatedWords)
{
    struct Case {
        const wchar_t* classText;
        const wchar_t* name;
        int at;  // -1: not found
    };
    // Only the space separates words: a word next to a tab or a hyphen, or at the end of a longer
    // word (xerr), does not match. Matching is case-sensitive, a name containing a space can span
    // words, and an empty name is never found.
    const Case cases[] = {
        {L"box err", L"err", 4},   {L"err-box", L"err", -1}, {L"  err", L"err", 2},  {L"a\terr", L"err", -1},
        {L"err\tb", L"err", -1},   {L"a err b", L"err", 2},  {L"Err", L"err", -1},   {L"a b c", L"b c", 2},
        {L"", L"err", -1},         {L"a b", L"", -1},        {L"a ", L"", -1},       {L"xerr err", L"err", 5},
    };
    for (const Case& c : cases) {
        const std::wstring text = c.classText;
        const std::wstring_view found = qv4::findClassWord(text, c.name);
        if (c.at < 0) {
            EXPECT_TRUE(found.empty()) << testing::PrintToString(text) << " / " << testing::PrintToString(c.name);
        } else {
            // The offset is measured as pointer distance into text, so the returned view must
            // point into that string.
            EXPECT_EQ(found.data() - text.data(), c.at) << testing::PrintToString(text);
            EXPECT_EQ(found, c.name);
        }
    }
}

TEST(HtmlClassText, ReplacesARangeInPlace)
{
    std::wstring text = L"a b c";
    qv4::replaceRange(text, qv4::findClassWord(text, L"b"), L"");
    EXPECT_EQ(text, L"a  c");
}

TEST(HtmlClassText, RemovesEverySubstringAndEndsOnAnEmptyOne)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* part;
        const wchar_t* result;
    };
    // Matches are removed left to right without overlap, so aaa minus aa leaves a and abab becomes
    // empty, while an empty part leaves the text unchanged.
    const Case cases[] = {
        {L"a b", L"b", L"a "}, {L"button on", L"on", L"butt "}, {L"aaa", L"aa", L"a"},
        {L"abab", L"ab", L""}, {L"x", L"", L"x"},                {L"", L"a", L""},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        qv4::removeAllOccurrences(text, c.part);
        EXPECT_EQ(text, c.result) << testing::PrintToString(std::wstring(c.text));
    }
}

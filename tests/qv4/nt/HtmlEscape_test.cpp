/*
 * Tests appendHtmlEscaped, which appends to the output it is given; the leading bracket from
 * escaped() shows that text is added after it, not assigned.
 */
#include "qv4/core/StringRef.h"
#include "qv4/nt/HtmlEscape.h"

#include <gtest/gtest.h>

namespace {

std::wstring escaped(const qv4::StringRef& text)
{
    std::wstring out = L"[";
    qv4::appendHtmlEscaped(out, text);
    return out;
}

} // namespace

TEST(HtmlEscape, MarkupAndLineBreaks)
{
    EXPECT_EQ(escaped(L"a  <b>"), L"[a&nbsp; &lt;b&gt;");
    EXPECT_EQ(escaped(L"x & y"), L"[x&nbsp;&amp; y");
    EXPECT_EQ(escaped(L"1\n2"), L"[1<br />2");
    EXPECT_EQ(escaped(L"\"q\"\t\r'"), L"[\"q\"\t\r'");
    EXPECT_EQ(escaped(qv4::StringRef()), L"[");
}

// Blanks alternate between &nbsp; and a plain space, starting with &nbsp;, and the count runs
// across the whole call even between words: the three blanks in a b c d give &nbsp;, space,
// &nbsp;.
TEST(HtmlEscape, BlanksAlternateOverTheWholeCall)
{
    EXPECT_EQ(escaped(L" "), L"[&nbsp;");
    EXPECT_EQ(escaped(L"  "), L"[&nbsp; ");
    EXPECT_EQ(escaped(L"   "), L"[&nbsp; &nbsp;");
    EXPECT_EQ(escaped(L"a b c d"), L"[a&nbsp;b c&nbsp;d");
}

TEST(HtmlEscape, NarrowTextIsTakenFromTheAnsiCodePageAndNulsAreDropped)
{
    EXPECT_EQ(escaped(qv4::StringRef::fromCStr("\xC4\xE0 <")), L"[\u0414\u0430&nbsp;&lt;");
    EXPECT_EQ(escaped(qv4::StringRef::fromChars("a\0b", 3)), L"[ab");
}

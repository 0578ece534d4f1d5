/*
 * Tests the inline-style scanner. findStyleDeclaration finds a property by name in a style
 * attribute's text and returns its trimmed value, and skipStyleFiller steps over blanks and
 * comments. setStyleDeclaration either rewrites only the value or appends a new declaration. The
 * cases pin down how quotes, comments and malformed text are handled, and check that every scan
 * ends.
 */
#include "qv4/nt/InlineStyle.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Returns nullopt when the property is absent, and also checks that the returned name view equals
// the name asked for.
std::optional<std::wstring> valueOf(const std::wstring& text, const wchar_t* name)
{
    const qv4::StyleDeclaration found = qv4::findStyleDeclaration(text, name);
    if (!found.found())
        return std::nullopt;
    EXPECT_EQ(found.name, name);
    return std::wstring(found.value);
}

} // namespace

TEST(InlineStyle, FindsThePropertyAndTrimsItsValue)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* name;
        std::optional<std::wstring> value;
    };
    // The cases show that the first match wins and names are case-sensitive. An empty value is
    // found as an empty string, and a quoted semicolon does not end a value. Text inside a
    // comment, or after an unclosed one, is not read as a property.
    const Case cases[] = {
        {L"color: red; /* c */ display : block ;", L"display", L"block"},
        {L"color: red; /* c */ display : block ;", L"color", L"red"},
        {L"display:none", L"display", L"none"},
        {L"display: none; display: block", L"display", L"none"},
        {L"DISPLAY: none", L"display", std::nullopt},
        {L"display:", L"display", L""},
        {L"display:  ;color:red", L"display", L""},
        {L"", L"display", std::nullopt},
        {L"color: red green", L"color", L"red green"},
        {L"color: red /* c */ ; display: none", L"display", L"none"},
        {L"color: red /* display: none */", L"display", std::nullopt},
        {L"/* display: none", L"display", std::nullopt},
        {L"x; display: none", L"display", L"none"},
        {L"a b: c; display: none", L"display", L"none"},
        {L"content: 'a;b'; display: none", L"content", L"'a;b'"},
        {L"content: \"a;b\"; display: none", L"display", L"none"},
        {L"font: 'x/*y'; display: none", L"display", L"none"},
        {L"\tdisplay\n:\r\nnone\t", L"display", L"none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueOf(c.text, c.name), c.value) << testing::PrintToString(std::wstring(c.text));
}

TEST(InlineStyle, NeverReadsAPropertyOutOfAnotherValue)
{
    // A name counts only at the start of a declaration, so display inside the value of a is not
    // found, and the value of a runs to the end, colon included.
    EXPECT_EQ(valueOf(L"a: display: x", L"display"), std::nullopt);
    EXPECT_EQ(valueOf(L"a: display: x", L"a"), L"display: x");
    EXPECT_EQ(valueOf(L"color: red green", L"green"), std::nullopt);
    // With no semicolon after the comment, display: none is part of the value of color.
    EXPECT_EQ(valueOf(L"color: red /* c */ display: none", L"display"), std::nullopt);
}

TEST(InlineStyle, EveryScanEnds)
{
    // Each of these malformed texts, with stray colons, semicolons or slashes or unclosed comments
    // or quotes, must end the scan with not-found.
    const wchar_t* texts[] = {L":::", L";;;", L"/*", L"'", L"\"", L"a b c", L"a:'", L"::x", L"*/", L"/", L"-", L";a"};
    for (const wchar_t* text : texts)
        EXPECT_EQ(valueOf(text, L"display"), std::nullopt) << testing::PrintToString(std::wstring(text));
}

TEST(InlineStyle, SkipsFillerAndComments)
{
    // skipStyleFiller returns the index of the first character that is neither a blank nor inside
    // a comment: 14 for the x here. An unclosed comment runs to the end of the text, giving 8.
    EXPECT_EQ(qv4::skipStyleFiller(L"  /* a */ /**/x", 0), 14u);
    EXPECT_EQ(qv4::skipStyleFiller(L"x  ", 0), 0u);
    EXPECT_EQ(qv4::skipStyleFiller(L" /* open", 0), 8u);
    EXPECT_TRUE(qv4::isStyleNameChar(L'-'));
    EXPECT_TRUE(qv4::isStyleNameChar(L'_'));
    EXPECT_FALSE(qv4::isStyleNameChar(L':'));
    // Non-ASCII letters are not name characters.
    EXPECT_FALSE(qv4::isStyleNameChar(L'\u0430'));
}

TEST(InlineStyle, SettingEditsOnlyTheValue)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* value;
        const wchar_t* result;  // null: unchanged
    };
    // A missing property is appended as ;display:value, with the leading semicolon even on empty
    // text. An existing one has only its value replaced, keeping the spacing and comments around
    // it. Setting the value it already has leaves the text alone.
    const Case cases[] = {
        {L"", L"none", L";display:none"},
        {L";display:none", L"initial", L";display:initial"},
        {L"display: none", L"none", nullptr},
        {L"color: red", L"none", L"color: red;display:none"},
        {L"color:red; display : block ;x:y", L"none", L"color:red; display : none ;x:y"},
        {L"display: block /* c */ ;x:y", L"none", L"display: none /* c */ ;x:y"},
        {L"display: ; color: red", L"none", L"display: none; color: red"},
        {L"display:", L"none", L"display:none"},
        {L"a: display: x", L"none", L"a: display: x;display:none"},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        // The return value tells whether the text was changed.
        EXPECT_EQ(qv4::setStyleDeclaration(text, L"display", c.value), c.result != nullptr)
            << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(text, c.result ? c.result : c.text);
    }
}

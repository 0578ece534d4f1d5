// The form readers of the Ethernet and SIM tabs on a stand-in page.
#include "ZelConfig/TabFieldReaders.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/dom/PageDocument.h"

using fakedom::Page;

namespace {

// Helpers: element finds a page element by id, input wraps it as an InputField, marked tells
// whether a reader put errhilite on it, and type sets its value as a user would.
class TabFieldReadersTest : public testing::Test {
protected:
    qv4::NtHtmlElement element(const wchar_t* id) { return fakedom::elementOf(*m_page, id); }
    InputField input(const wchar_t* id) { return InputField(element(id)); }
    bool marked(const wchar_t* id) { return element(id).hasClass(L"errhilite"); }
    void type(const wchar_t* id, const std::wstring& text) { m_page->elementById(id)->setValue(text); }

    // An editable input, a locked input that has a value, a select whose chosen option is 8080,
    // and a div whose text has blanks around 65535.
    std::shared_ptr<Page> m_page = Page::fromHtml(LR"(
        <input id="edit">
        <input id="locked" value="x" readonly>
        <select id="sel"><option value="8080">8080</option></select>
        <div id="div"> 65535 </div>)");
};

} // namespace

TEST_F(TabFieldReadersTest, UInt16ReadsDigitsOnlyFromAnyKindOfField)
{
    const struct {
        const wchar_t* text;
        bool valid;
        std::uint16_t value;
    } cases[] = {
        {L" 502\t", true, 502}, {L"65535", true, 65535}, {L"0", true, 0}, {L"007", true, 7},
        {L"65536", false, 0},   {L"+1", false, 0},       {L"-1", false, 0}, {L"5 02", false, 0},
        {L"", false, 0},        {L"80x", false, 0},
    };
    for (const auto& c : cases) {
        type(L"edit", c.text);
        // Starting at 1 shows that a refused text leaves the output untouched, since none of the
        // valid cases reads 1.
        std::uint16_t value = 1;
        // Outer blanks are dropped (" 502\t" gives 502), leading zeros are kept as value ("007"
        // gives 7), while a sign, an inner blank, a trailing letter, an empty text or 65536 past
        // the 16-bit range are refused.
        EXPECT_EQ(readUInt16Field(element(L"edit"), &value), c.valid) << c.text;
        EXPECT_EQ(value, c.valid ? c.value : 1) << c.text;
        EXPECT_EQ(marked(L"edit"), !c.valid) << c.text;
    }
    std::uint16_t value = 0;
    // The reader takes the select's chosen value and the div's trimmed text as it would an
    // input's.
    EXPECT_TRUE(readUInt16Field(element(L"sel"), &value));
    EXPECT_EQ(value, 8080);
    EXPECT_TRUE(readUInt16Field(element(L"div"), &value));
    EXPECT_EQ(value, 65535);
}

TEST_F(TabFieldReadersTest, APortIsWithin1To65534)
{
    // Both ends of the 16-bit range read as numbers but fail the port range, so the port keeps 9
    // and the field is marked.
    for (const wchar_t* text : {L"0", L"65535"}) {
        type(L"edit", text);
        std::uint16_t port = 9;
        EXPECT_FALSE(readPortField(element(L"edit"), &port)) << text;
        EXPECT_TRUE(marked(L"edit")) << text;
        EXPECT_EQ(port, 9) << text;
    }
    for (const std::uint16_t expected : {1, 65534}) {
        type(L"edit", std::to_wstring(expected));
        std::uint16_t port = 9;
        EXPECT_TRUE(readPortField(element(L"edit"), &port)) << expected;
        EXPECT_FALSE(marked(L"edit")) << expected;
        EXPECT_EQ(port, expected);
    }
}

TEST_F(TabFieldReadersTest, TimeZoneIsTrimmedAndMarked)
{
    std::int8_t zone = 0;
    type(L"edit", L" +3:00 ");
    EXPECT_TRUE(parseTimezoneField(input(L"edit"), &zone));
    // 3 hours times 4 quarters gives 12.
    EXPECT_EQ(zone, 12);
    type(L"edit", L"3:20");
    // 20 minutes is no quarter hour: the field is marked and zone keeps 12.
    EXPECT_FALSE(parseTimezoneField(input(L"edit"), &zone));
    EXPECT_TRUE(marked(L"edit"));
    EXPECT_EQ(zone, 12);
}

TEST_F(TabFieldReadersTest, MacIsTrimmedAndMarked)
{
    MacAddress mac{};
    type(L"edit", L"\t00:1a:2B:3c:4D:5e ");
    // Blanks around the text are dropped and hex digits of either case are read.
    EXPECT_TRUE(readMacField(input(L"edit"), mac));
    EXPECT_EQ(mac, (MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_FALSE(marked(L"edit"));
    type(L"edit", L"01:00:5E:00:00:01");
    // A text of the same form is still refused, and the field is marked.
    EXPECT_FALSE(readMacField(input(L"edit"), mac));
    EXPECT_TRUE(marked(L"edit"));
}

TEST_F(TabFieldReadersTest, PhoneMarksOnlyAnEditableField)
{
    DialChars dial{};
    type(L"edit", L"8 (701) 12");
    EXPECT_TRUE(readPhoneField(input(L"edit"), dial));
    // Blanks and brackets are dropped and the digits copied: "8 (701) 12" gives "870112", read
    // back as a nul-ended string.
    EXPECT_EQ(std::string(dial.data()), "870112");
    type(L"edit", L"8/701");
    EXPECT_FALSE(readPhoneField(input(L"edit"), dial));
    EXPECT_TRUE(marked(L"edit"));
    // A locked field is refused without a mark, since the user cannot change it.
    EXPECT_FALSE(readPhoneField(input(L"locked"), dial));
    EXPECT_FALSE(marked(L"locked"));
}

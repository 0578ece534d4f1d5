// The field pairs, the error mark and the form readers on a stand-in page.
#include "ZelConfig/FormReaders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "ZelConfig/InputField.h"
#include "ZelConfig/SelectField.h"
#include "support/dom/PageDocument.h"

using fakedom::Page;

namespace {

// Each test gets a freshly parsed fake page, so values typed or marks set in one test never reach
// another.
class FormReadersTest : public testing::Test {
protected:
    qv4::NtHtmlElement element(const wchar_t* id) { return fakedom::elementOf(*m_page, id); }
    InputField input(const wchar_t* id) { return InputField(element(id)); }
    fakedom::Node& node(const wchar_t* id) { return *m_page->elementById(id); }
    // The error mark is the errhilite class; the readers add it when they refuse a text and remove
    // it when they accept one.
    bool marked(const wchar_t* id) { return element(id).hasClass(L"errhilite"); }
    // Types text into the <input> as a user would.
    void type(const wchar_t* id, const std::wstring& text) { node(id).setValue(text); }

    std::shared_ptr<Page> m_page = Page::fromHtml(LR"(
        <input id="edit" name="n1" value="v">
        <input id="locked" value="x" readonly>
        <input id="box" type="checkbox">
        <select id="sel"><option value="">-</option><option value="12">twelve</option><option value="300">many</option></select>
        <select id="off" disabled><option value="bad">bad</option></select>
        <div id="div">  7 </div>)");
};

} // namespace

TEST_F(FormReadersTest, APairIsCompleteOnlyForItsKindOfElement)
{
    EXPECT_TRUE(input(L"edit"));
    // An InputField takes only input elements: over a select, or an id with no element, it is
    // false and holds no element.
    EXPECT_FALSE(input(L"sel"));
    EXPECT_FALSE(input(L"sel").element());
    EXPECT_FALSE(input(L"missing"));
    EXPECT_TRUE(SelectField(element(L"sel")));
    EXPECT_FALSE(SelectField(element(L"div")));

    // A pair without an element refuses writes with E_POINTER and reads as empty or false instead
    // of failing.
    const InputField empty;
    EXPECT_EQ(empty.setValue(L"x"), E_POINTER);
    EXPECT_EQ(empty.value(), L"");
    EXPECT_FALSE(empty.isChecked());
    EXPECT_EQ(SelectField().setEnabled(true), E_POINTER);
    EXPECT_FALSE(SelectField().isEnabled());
}

TEST_F(FormReadersTest, PairsReadAndWriteTheFormState)
{
    const InputField edit = input(L"edit");
    EXPECT_EQ(edit.value(), L"v");
    EXPECT_EQ(edit.name(), L"n1");
    EXPECT_EQ(edit.setValue(L"new"), S_OK);
    EXPECT_EQ(node(L"edit").value(), L"new");
    EXPECT_FALSE(edit.isReadOnly());
    edit.setReadOnly(true);
    EXPECT_TRUE(input(L"edit").isReadOnly());

    const InputField box = input(L"box");
    EXPECT_FALSE(box.isChecked());
    box.setChecked(true);
    EXPECT_TRUE(node(L"box").checked());

    const SelectField sel(element(L"sel"));
    EXPECT_EQ(sel.setValue(L"12"), S_OK);
    EXPECT_EQ(sel.value(), L"12");
    EXPECT_TRUE(sel.isEnabled());
    sel.setEnabled(false);
    EXPECT_FALSE(SelectField(element(L"sel")).isEnabled());

    // The field starts readonly; it is emptied anyway and stays readonly.
    clearAndLockInputField(input(L"locked"));
    EXPECT_EQ(node(L"locked").value(), L"");
    EXPECT_TRUE(input(L"locked").isReadOnly());
}

TEST_F(FormReadersTest, ReadIntFieldTakesTheWholeTrimmedNumber)
{
    // 2147483648 is one past INT32_MAX, so an overflowing text is refused rather than wrapped,
    // while INT32_MIN itself is taken.
    const struct {
        const wchar_t* text;
        bool valid;
        std::int32_t value;
    } cases[] = {
        {L" 42 ", true, 42},
        {L"\t-17\n", true, -17},
        {L"+5", true, 5},
        {L"-0", true, 0},
        {L"007", true, 7},
        {L"-2147483648", true, INT32_MIN},
        {L"2147483648", false, 0},
        {L"4 2", false, 0},
        {L"42x", false, 0},
        {L"", false, 0},
        {L"+", false, 0},
        {L"\u00A042", false, 0}, // a no-break space is no blank
    };
    // The output starts at 99 each pass, so a refused text is seen to leave it untouched, and the
    // mark must be there exactly when the text is refused.
    for (const auto& c : cases) {
        type(L"edit", c.text);
        std::int32_t value = 99;
        EXPECT_EQ(readIntField(element(L"edit"), &value), c.valid) << c.text;
        EXPECT_EQ(value, c.valid ? c.value : 99) << c.text;
        EXPECT_EQ(marked(L"edit"), !c.valid) << c.text;
    }
    // A null output pointer is allowed; the div's text "  7 " parses, so the read still succeeds.
    EXPECT_TRUE(readIntField(element(L"div"), nullptr));
}

TEST_F(FormReadersTest, RangeAndByteReaders)
{
    type(L"edit", L"0");
    std::int32_t value = 99;
    // The range 1..250 is inclusive: 0 and 251 are refused and marked, 250 is accepted and clears
    // the mark.
    EXPECT_FALSE(readIntFieldInRange(element(L"edit"), 1, 250, &value));
    EXPECT_EQ(value, 99);
    EXPECT_TRUE(marked(L"edit"));
    type(L"edit", L"250");
    EXPECT_TRUE(readIntFieldInRange(element(L"edit"), 1, 250, &value));
    EXPECT_EQ(value, 250);
    EXPECT_FALSE(marked(L"edit"));
    type(L"edit", L"251");
    EXPECT_FALSE(checkIntFieldInRange(element(L"edit"), 1, 250));
    EXPECT_TRUE(marked(L"edit"));

    std::uint8_t byte = 7;
    // The byte reader takes 0..255 without a sign: "+1" is refused here, though readIntField took
    // "+5".
    for (const wchar_t* bad : {L"256", L"-1", L"+1", L""}) {
        type(L"edit", bad);
        EXPECT_FALSE(readByteField(element(L"edit"), &byte)) << bad;
    }
    // None of the four refusals touched the output.
    EXPECT_EQ(byte, 7);
    type(L"edit", L" 255 ");
    EXPECT_TRUE(readByteField(element(L"edit"), &byte));
    EXPECT_EQ(byte, 255);

    // A select gives its value, any other element its text.
    node(L"sel").selectIndex(1);
    // The select gives its option value, not its text: index 1 has value 12, index 2 has value
    // 300, which is too big for a byte.
    EXPECT_TRUE(readByteField(element(L"sel"), &byte));
    EXPECT_EQ(byte, 12);
    node(L"sel").selectIndex(2);
    EXPECT_FALSE(readByteField(element(L"sel"), &byte));
    // The div's text "  7 " is trimmed to 7.
    EXPECT_TRUE(readByteField(element(L"div"), &byte));
    EXPECT_EQ(byte, 7);
}

TEST_F(FormReadersTest, LockedFieldsAreNeverMarked)
{
    // The mark is put on first, so the test shows a refused readonly or disabled field loses it
    // instead of gaining it.
    element(L"locked").addClass(L"errhilite");
    type(L"locked", L"bad");
    EXPECT_FALSE(readIntField(element(L"locked"), nullptr));
    EXPECT_FALSE(marked(L"locked"));

    element(L"off").addClass(L"errhilite");
    EXPECT_FALSE(readByteField(element(L"off"), nullptr));
    EXPECT_FALSE(marked(L"off"));

    // setErrorHighlight returns whether the mark is now on; asking twice leaves the class once,
    // and a readonly field cannot be marked.
    EXPECT_TRUE(setErrorHighlight(element(L"div"), true));
    EXPECT_TRUE(marked(L"div"));
    EXPECT_TRUE(setErrorHighlight(element(L"div"), true));
    EXPECT_EQ(node(L"div").className(), L"errhilite");
    EXPECT_FALSE(setErrorHighlight(element(L"div"), false));
    EXPECT_FALSE(marked(L"div"));
    EXPECT_FALSE(setErrorHighlight(element(L"locked"), true));
}

TEST_F(FormReadersTest, DoubleReaderTakesInputsOnly)
{
    double value = -1;
    // A comma is taken as the decimal point and blanks around the number are trimmed.
    type(L"edit", L" 12,5 ");
    EXPECT_TRUE(readDoubleFieldInRange(input(L"edit"), 0, 25.5, &value));
    EXPECT_EQ(value, 12.5);
    for (const wchar_t* bad : {L"25.6", L"-0.1", L"1.2.3", L"abc", L"", L"1e"}) {
        type(L"edit", bad);
        EXPECT_FALSE(readDoubleFieldInRange(input(L"edit"), 0, 25.5, &value)) << bad;
        EXPECT_TRUE(marked(L"edit")) << bad;
    }
    // The refusals left the last good value, 12.5, in place.
    EXPECT_EQ(value, 12.5);
    node(L"sel").selectIndex(1);
    // An InputField over a select holds no element, so even a numeric select value is refused.
    EXPECT_FALSE(readDoubleFieldInRange(input(L"sel"), 0, 100, &value));
}

TEST_F(FormReadersTest, ScheduleTimeReader)
{
    // "24:00" is read as 0:00, while "24:60" and "25:00" are refused; "*" as the hour reads as
    // 0xFF, but only when it stands alone before the colon.
    const struct {
        const wchar_t* text;
        bool valid;
        std::uint8_t hour, minute;
    } cases[] = {
        {L"7:30", true, 7, 30},     {L"24:00", true, 0, 0},   {L" 7 : 05 ", true, 7, 5},
        {L"007:05", true, 7, 5},    {L"*:15", true, 0xFF, 15}, {L" * : 15 ", true, 0xFF, 15},
        {L"24:60", false, 0, 0},    {L"25:00", false, 0, 0},   {L"12", false, 0, 0},
        {L"*:60", false, 0, 0},     {L"*", false, 0, 0},       {L"7:30x", false, 0, 0},
        {L"12*:15", false, 0, 0},   {L"7:*:15", false, 0, 0},  {L"", false, 0, 0},
    };
    for (const auto& c : cases) {
        type(L"edit", c.text);
        // Hour and minute start at 1 and 2, so a refusal is seen to leave both unchanged.
        std::uint8_t hour = 1, minute = 2;
        EXPECT_EQ(readScheduleTimeField(input(L"edit"), &hour, &minute), c.valid) << c.text;
        EXPECT_EQ(hour, c.valid ? c.hour : 1) << c.text;
        EXPECT_EQ(minute, c.valid ? c.minute : 2) << c.text;
        EXPECT_EQ(marked(L"edit"), !c.valid) << c.text;
    }
}

TEST_F(FormReadersTest, IPv4Reader)
{
    Ipv4Address address{9, 9, 9, 9};
    type(L"edit", L"192.168.1.240");
    EXPECT_TRUE(readIPv4Field(input(L"edit"), &address));
    EXPECT_EQ(address, (Ipv4Address{192, 168, 1, 240}));
    // Blanks around octets and dots are allowed, but a blank inside an octet ("1 2.3.4") is
    // refused.
    type(L"edit", L" 10 . 0 . 0 . 1 ");
    EXPECT_TRUE(readIPv4Field(input(L"edit"), &address));
    EXPECT_EQ(address, (Ipv4Address{10, 0, 0, 1}));
    for (const wchar_t* bad : {L"1.2.3", L"1.2.3.4.5", L"256.1.1.1", L"1.2.3.4x", L"1 2.3.4", L"", L"-1.2.3.4"}) {
        type(L"edit", bad);
        EXPECT_FALSE(readIPv4Field(input(L"edit"), &address)) << bad;
        EXPECT_TRUE(marked(L"edit")) << bad;
    }
    // Every refused text left the last address read.
    EXPECT_EQ(address, (Ipv4Address{10, 0, 0, 1}));
}

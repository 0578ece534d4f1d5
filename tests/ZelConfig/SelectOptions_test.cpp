// The select helpers and showValueOrNoData on a stand-in page.
#include <gtest/gtest.h>

#include "ZelConfig/SelectOptions.h"
#include "ZelConfig/ShowValueOrNoData.h"
#include "support/dom/PageDocument.h"

namespace {

// The inline style without blanks, so "display: none" reads "display:none".
std::wstring compactStyle(const fakedom::Node* node)
{
    std::wstring style;
    for (wchar_t c : node->styleText()) {
        if (c != L' ')
            style += c;
    }
    return style;
}

TEST(SelectOptions, FillsAndChooses)
{
    const auto page = fakedom::Page::fromHtml(
        L"<body><select id=\"s\"><option value=\"x\">old</option></select></body>");
    const SelectField select(fakedom::elementOf(*page, L"s"));
    ASSERT_TRUE(select);

    // Clearing first drops the page's own option "x", so the two options appended next sit at
    // indices 0 and 1.
    EXPECT_EQ(clearSelectOptions(select), S_OK);
    EXPECT_EQ(appendSelectOption(select, L"Не подключено", L""), S_OK);
    // The text mixes '|', '&' and angle brackets while the value is only "COM3", so text and value
    // are checked apart.
    EXPECT_EQ(appendSelectOption(select, L"COM3|USB&<RS-485>", L"COM3"), S_OK);
    const auto options = page->elementById(L"s")->options();
    ASSERT_EQ(options.size(), 2u);
    // An option without a value attribute would report its text as value.
    EXPECT_EQ(options[0]->attribute(L"value").value_or(L"?"), L"");
    EXPECT_EQ(options[1]->innerText(), L"COM3|USB&<RS-485>") << "plain text, never markup";
    EXPECT_EQ(options[1]->optionValue(), L"COM3");

    // Selecting 1 and then 0 checks that the field's value follows the selection both ways,
    // including back to the first option's empty value.
    EXPECT_EQ(setSelectedIndex(select, 1), S_OK);
    EXPECT_EQ(select.value(), L"COM3");
    EXPECT_EQ(setSelectedIndex(select, 0), S_OK);
    EXPECT_EQ(select.value(), L"");
}

TEST(SelectOptions, EmptyFieldIsRefused)
{
    // A default-built SelectField holds no element, and each helper answers E_POINTER for it.
    const SelectField none;
    EXPECT_EQ(clearSelectOptions(none), E_POINTER);
    EXPECT_EQ(appendSelectOption(none, L"a", L"b"), E_POINTER);
    EXPECT_EQ(setSelectedIndex(none, 0), E_POINTER);
}

TEST(ShowValueOrNoData, ShowsValueOrHidesItsRow)
{
    const auto page = fakedom::Page::fromHtml(L"<body><p id=\"row\">IP: <span id=\"v\"></span></p></body>");
    const qv4::NtHtmlElement value = fakedom::elementOf(*page, L"v");

    showValueOrNoData(true, value, L"10.0.0.5");
    EXPECT_EQ(page->elementById(L"v")->innerText(), L"10.0.0.5");
    // The compacted style is searched, so spacing in the style text cannot hide "display:initial"
    // on the row around the span.
    EXPECT_NE(compactStyle(page->elementById(L"row")).find(L"display:initial"), std::wstring::npos);

    // With false, the no-data text replaces the given value and the whole row is hidden, not only
    // the span.
    showValueOrNoData(false, value, L"10.0.0.5");
    EXPECT_EQ(page->elementById(L"v")->innerText(), L"нет данных");
    EXPECT_NE(compactStyle(page->elementById(L"row")).find(L"display:none"), std::wstring::npos);
}

} // namespace

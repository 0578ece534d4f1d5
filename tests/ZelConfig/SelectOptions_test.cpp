// The select helpers and showValueOrNoData on a stand-in page.
#include <gtest/gtest.h>

#include "ZelConfig/SelectOptions.h"
#include "ZelConfig/ShowValueOrNoData.h"
#include "support/dom/PageDocument.h"

namespace {

TEST(SelectOptions, FillsAndChooses)
{
    const auto page = fakedom::Page::fromHtml(
        L"<body><select id=\"s\"><option value=\"x\">old</option></select></body>");
    const SelectField select(fakedom::elementOf(*page, L"s"));
    ASSERT_TRUE(select);

    EXPECT_EQ(clearSelectOptions(select), S_OK);
    EXPECT_EQ(appendSelectOption(select, L"Не подключено", L""), S_OK);
    EXPECT_EQ(appendSelectOption(select, L"COM3 | USB &amp; RS-485", L"COM3"), S_OK);
    const auto options = page->elementById(L"s")->options();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_FALSE(options[0]->hasAttribute(L"value"));
    EXPECT_EQ(options[1]->innerText(), L"COM3 | USB & RS-485");
    EXPECT_EQ(options[1]->optionValue(), L"COM3");

    EXPECT_EQ(setSelectedIndex(select, 1), S_OK);
    EXPECT_EQ(select.value(), L"COM3");
    EXPECT_EQ(setSelectValue(select, L"Не подключено"), S_OK);
    EXPECT_EQ(page->elementById(L"s")->selectedIndex(), 0);
}

TEST(SelectOptions, EmptyFieldIsRefused)
{
    const SelectField none;
    EXPECT_EQ(clearSelectOptions(none), E_POINTER);
    EXPECT_EQ(appendSelectOption(none, L"a", L"b"), E_POINTER);
    EXPECT_EQ(setSelectedIndex(none, 0), E_POINTER);
    EXPECT_EQ(setSelectValue(none, L"b"), E_POINTER);
}

TEST(ShowValueOrNoData, ShowsValueOrHidesItsRow)
{
    const auto page = fakedom::Page::fromHtml(L"<body><p id=\"row\">IP: <span id=\"v\"></span></p></body>");
    const qv4::NtHtmlElement value = fakedom::elementOf(*page, L"v");

    showValueOrNoData(true, value, L"10.0.0.5");
    EXPECT_EQ(page->elementById(L"v")->innerText(), L"10.0.0.5");
    EXPECT_NE(page->elementById(L"row")->styleText().find(L"display: initial"), std::wstring::npos);

    showValueOrNoData(false, value, L"10.0.0.5");
    EXPECT_EQ(page->elementById(L"v")->innerText(), L"нет данных");
    EXPECT_NE(page->elementById(L"row")->styleText().find(L"display: none"), std::wstring::npos);
}

} // namespace

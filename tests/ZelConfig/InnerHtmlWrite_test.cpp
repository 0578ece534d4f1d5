/*
 * Checks that setInnerHtmlWhenChanged writes only HTML that differs from what it last wrote to
 * that same element, and that an element rebuilt by its parent counts as new. writesTo counts the
 * innerHTML writes that the fake page recorded for one id.
 */
#include "ZelConfig/InnerHtmlWrite.h"

#include <gtest/gtest.h>

#include "PageBrowser.h"

namespace {

size_t writesTo(fakedom::Page& page, const wchar_t* id)
{
    size_t writes = 0;
    for (const auto& action : page.actions(L"innerHTML"))
        writes += action.target == id ? 1 : 0;
    return writes;
}

} // namespace

TEST(InnerHtmlWrite, WritesOnlyHtmlOtherThanTheProgramWroteThereLast)
{
    PageBrowser page;
    page.show(L"<div id=box><table id=list></table></div>");
    const auto list = [&] { return page.browser().getElementById(L"list", 1); };
    const std::wstring html = L"<tr><td>D1<br />D2</td></tr>";

    setInnerHtmlWhenChanged(list(), html);
    // The page hands back its own form of the markup, so the second call making no write shows
    // that the comparison is with the last HTML written, not with innerHtml.
    ASSERT_NE(page.element(L"list").innerHtml(), html) << "the page gives back its own form";
    setInnerHtmlWhenChanged(list(), html);
    EXPECT_EQ(writesTo(page.page(), L"list"), 1u);

    setInnerHtmlWhenChanged(list(), L"<tr><td>D1</td></tr>");
    EXPECT_EQ(writesTo(page.page(), L"list"), 2u);

    // A part rebuilt around it is a new element that holds none of it.
    page.browser().getElementById(L"box", 1).setInnerHtml(L"<table id=list></table>");
    setInnerHtmlWhenChanged(list(), L"<tr><td>D1</td></tr>");
    EXPECT_EQ(writesTo(page.page(), L"list"), 3u);

    // A missing element is passed, and the call must not fail.
    setInnerHtmlWhenChanged(page.browser().getElementById(L"missing", 1), html);
}

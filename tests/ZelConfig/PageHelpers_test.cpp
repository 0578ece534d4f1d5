// Radio groups and the document helpers on a stand-in page.
#include <gtest/gtest.h>

#include <memory>

#include "ZelConfig/ElementCollection.h"
#include "ZelConfig/PageStyleSheet.h"
#include "ZelConfig/RadioButtons.h"
#include "PageBrowser.h"
#include "support/dom/PageDocument.h"

using fakedom::Page;

namespace {

// Two radio buttons named cond with c2 checked, a text input and an outside radio that share that
// name, and a radio of another name, so the lookups can be seen to take only radio buttons of that
// name below the container.
std::shared_ptr<Page> radioPage()
{
    return Page::fromHtml(LR"(
        <div id="group">
          <input type="radio" name="cond" value="1" id="c1">
          <input type="radio" name="cond" value="2" id="c2" checked>
          <input type="text" name="cond" value="3" id="t3">
          <input type="radio" name="other" value="3" id="o3">
        </div>
        <input type="radio" name="cond" value="3" id="outside">)");
}

} // namespace

TEST(RadioButtons, SetsAndReadsTheCheckedValueBelowTheContainer)
{
    const auto page = radioPage();
    const qv4::NtHtmlElement group = fakedom::elementOf(*page, L"group");
    EXPECT_EQ(radioValue(group, L"cond"), L"2");
    // No button named other is checked, so the value is the empty string.
    EXPECT_EQ(radioValue(group, L"other"), L"");

    // Checking c1 unchecks c2 and gives S_OK.
    EXPECT_EQ(setRadioValue(group, L"cond", L"1"), S_OK);
    EXPECT_TRUE(page->elementById(L"c1")->checked());
    EXPECT_FALSE(page->elementById(L"c2")->checked());
    EXPECT_EQ(radioValue(group, L"cond"), L"1");

    // A value no button of the group has changes nothing.
    EXPECT_EQ(setRadioValue(group, L"cond", L"9"), S_FALSE);
    // A name no button has also gives S_FALSE and leaves c1 checked.
    EXPECT_EQ(setRadioValue(group, L"none", L"1"), S_FALSE);
    EXPECT_TRUE(page->elementById(L"c1")->checked());
    // An empty element gives S_FALSE and an empty value instead of failing.
    EXPECT_EQ(setRadioValue(qv4::NtHtmlElement(), L"cond", L"1"), S_FALSE);
    EXPECT_EQ(radioValue(qv4::NtHtmlElement(), L"cond"), L"");
}

TEST(ElementCollection, ItemsByPosition)
{
    const auto page = radioPage();
    // c1, c2, t3 and o3 in document order, so index 4 is one past the end.
    const auto inputs = fakedom::elementOf(*page, L"group").getElementsByTagName(L"input");
    EXPECT_EQ(collectionElementAt(inputs, 0).id(), L"c1");
    EXPECT_EQ(collectionElementAt(inputs, 3).id(), L"o3");
    EXPECT_FALSE(collectionElementAt(inputs, 4));
    EXPECT_FALSE(collectionElementAt(inputs, -1));
    EXPECT_FALSE(collectionElementAt({}, 0));
}

TEST(PageStyleSheet, PointsTheFirstStyleSheetLinkOfTheHeadAtTheFile)
{
    PageBrowser host;
    // The test expects the link with id sheet to change, so the first link's capitalised rel is
    // passed over; the icon, the second sheet and the body's link stay as they are.
    const auto page = host.show(LR"(<html><head><link rel="icon" href="i.ico"><link rel="Stylesheet" href="a.css">
        <link id="sheet" rel="stylesheet" href="main.css"><link id="second" rel="stylesheet" href="x.css"></head>
        <body><link id="inbody" rel="stylesheet" href="b.css"></body></html>)");
    setPageStyleSheet(host.backend(), L"dark.css");
    EXPECT_EQ(page->elementById(L"sheet")->attribute(L"href"), L"dark.css");
    EXPECT_EQ(page->elementById(L"second")->attribute(L"href"), L"x.css");
    EXPECT_EQ(page->elementById(L"inbody")->attribute(L"href"), L"b.css");
}

TEST(PageStyleSheet, APageWithoutAStyleSheetLinkStaysAsItIs)
{
    PageBrowser host;
    const auto page = host.show(L"<html><head><title>t</title></head><body><div id=x></div></body></html>");
    // Clears the loading's actions so that only what setPageStyleSheet does is recorded.
    page->clearActions();
    setPageStyleSheet(host.backend(), L"dark.css");
    EXPECT_TRUE(page->actions().empty());
    // With no backend the call just returns.
    setPageStyleSheet({}, L"dark.css");
}

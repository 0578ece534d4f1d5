// Document lookups and the page window, run against the stand-in page.
#include "qv4/nt/NtHtmlCollection.h"
#include "qv4/nt/NtHtmlDocument.h"
#include "support/dom/PageDocument.h"

#include <gtest/gtest.h>

using fakedom::Page;
using qv4::NtHtmlDocument;

namespace {

const wchar_t* const kPage = LR"(<html><head><title>t</title></head><body>
    <div id="twin" class="one">1</div><span id="Twin">x</span><div id="twin" class="two">2</div>
    <div>no id</div></body></html>)";

} // namespace

// Ordinals count from 1. The page holds two divs with id "twin" and a span "Twin" between them, so
// one page checks both the counting and the letter case.
TEST(NtHtmlDocument, FindsTheNthElementWithAnExactId)
{
    const auto page = Page::fromHtml(kPage);
    const NtHtmlDocument document = fakedom::documentOf(*page);
    EXPECT_EQ(document.getElementById(L"twin", 1).className(), L"one");
    // A narrow id string is accepted as well as a wide one, and it finds the same second div.
    EXPECT_EQ(document.getElementById("twin", 2).className(), L"two");
    // With two matches, 3 is past the end, and 0 or a negative ordinal finds nothing rather than
    // wrapping or counting from the back.
    EXPECT_FALSE(document.getElementById(L"twin", 3));
    EXPECT_FALSE(document.getElementById(L"twin", 0));
    EXPECT_FALSE(document.getElementById(L"twin", -1));
    // Id matching keeps letter case: "Twin" finds only the span, and "TWIN" finds nothing.
    EXPECT_EQ(document.getElementById(L"Twin", 1).tagName(), L"SPAN");
    EXPECT_FALSE(document.getElementById(L"TWIN", 1));
    // An empty id finds the elements that have none, in document order.
    EXPECT_EQ(document.getElementById(L"", 1).tagName(), L"HTML");
}

TEST(NtHtmlDocument, FindsTheNthElementByTagInAnyLetterCase)
{
    const auto page = Page::fromHtml(kPage);
    const auto all = fakedom::documentOf(*page).all();
    // Tag matching ignores letter case.
    EXPECT_EQ(qv4::findNthElementByTag(all, L"html", 1).tagName(), L"HTML");
    EXPECT_EQ(qv4::findNthElementByTag(all, L"HTML", 1).tagName(), L"HTML");
    // "Div", 2 skips the span and counts only divs, so it lands on the div with class "two".
    EXPECT_EQ(qv4::findNthElementByTag(all, L"Div", 2).className(), L"two");
    // The page has three divs, so a fourth is absent.
    EXPECT_FALSE(qv4::findNthElementByTag(all, L"div", 4));
    EXPECT_FALSE(qv4::findNthElementByTag(all, L"div", 0));
    // An empty collection gives a null element for both kinds of lookup.
    EXPECT_FALSE(qv4::findNthElementByTag({}, L"div", 1));
    EXPECT_FALSE(qv4::findNthElementById({}, L"twin", 1));
}

TEST(NtHtmlDocument, WindowRunsScriptAndBodyWriteAndClearReachThePage)
{
    const auto page = Page::fromHtml(kPage);
    const NtHtmlDocument document = fakedom::documentOf(*page);

    // The script text goes to the page, which records it once as an "execScript" action with the
    // script as its value.
    EXPECT_EQ(document.parentWindow().execScript(L"changeCond(3);"), S_OK);
    ASSERT_EQ(page->actions(L"execScript").size(), 1u);
    EXPECT_EQ(page->actions(L"execScript").front().value, L"changeCond(3);");

    EXPECT_TRUE(document.body());
    // write records the markup and also parses it into the page, so the id lookup afterwards finds
    // the new paragraph.
    EXPECT_EQ(document.write(L"<p id=\"written\">w</p>"), S_OK);
    EXPECT_EQ(page->actions(L"write").front().value, L"<p id=\"written\">w</p>");
    EXPECT_EQ(document.getElementById(L"written", 1).innerText(), L"w");
    EXPECT_EQ(document.clear(), S_OK);
    EXPECT_EQ(page->actions(L"clear").size(), 1u);
}

TEST(NtHtmlDocument, ANullDocumentOrWindowGivesNullOrEPointer)
{
    // A default-built document wraps nothing. Each lookup gives a null object, and each command
    // returns E_POINTER, as a default window does.
    const NtHtmlDocument null;
    EXPECT_FALSE(null.getElementById(L"twin", 1));
    EXPECT_FALSE(null.all());
    EXPECT_FALSE(null.parentWindow());
    EXPECT_FALSE(null.body());
    EXPECT_EQ(null.clear(), E_POINTER);
    EXPECT_EQ(null.write(L"x"), E_POINTER);
    EXPECT_EQ(qv4::NtHtmlWindow().execScript(L"f();"), E_POINTER);
}

// The browser handle: empty handles, page access by id and the class edits.
#include "BrowserHostFixture.h"
#include "qv4/nt/NtWebBrowser.h"

#include <gtest/gtest.h>

using qv4::NtWebBrowser;
using qv4::test::BrowserHostTest;

namespace {

// Two elements share the exact id "twin" and a third differs only in case. Paragraph "text" has
// class "a b" and markup inside it.
const wchar_t* const kPage = LR"(<html><head><title>t</title></head><body>
    <div id="twin" class="button">first</div><div id="Twin">case</div><div id="twin">second</div>
    <p id="text" class="a b"><b>bold</b> text</p></body></html>)";

} // namespace

// Each operation on an empty handle fails, though the codes differ: E_POINTER for most, E_FAIL for
// setInnerText and E_NOINTERFACE for showElement and setTextSelection. Queries give empty strings,
// false or null event slots.
TEST(NtWebBrowser, AnEmptyHandleReportsEveryOperationAsFailed)
{
    NtWebBrowser empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.creationStatus(), E_POINTER);
    EXPECT_EQ(empty.navigate(L"about:blank", 2), E_POINTER);
    EXPECT_EQ(empty.setInnerHtml(L"id", L"x"), E_POINTER);
    EXPECT_EQ(empty.setElementClass(L"id", L"x", true), E_POINTER);
    EXPECT_EQ(empty.setInnerText(L"id", L"x"), E_FAIL);
    EXPECT_EQ(empty.showElement(L"id", true), E_NOINTERFACE);
    EXPECT_EQ(empty.clearDocument(), E_POINTER);
    EXPECT_EQ(empty.setTextSelection(false), E_NOINTERFACE);
    EXPECT_FALSE(empty.resize(10, 10));
    EXPECT_EQ(empty.locationUrl(), L"");
    EXPECT_EQ(empty.innerHtml(L"id"), L"");
    EXPECT_FALSE(empty.hasClass(L"id", L"x"));
    EXPECT_FALSE(empty.document());
    EXPECT_FALSE(empty.htmlWindow());
    EXPECT_FALSE(empty.getElementById(L"id", 1));
    EXPECT_FALSE(empty.body());
    EXPECT_FALSE(empty.webBrowser());
    EXPECT_FALSE(empty.openBlankDocument());
    EXPECT_EQ(empty.hostWindow(), nullptr);
    EXPECT_EQ(empty.onBeforeNavigate(), nullptr);
    EXPECT_EQ(empty.onDownloadComplete(), nullptr);
    EXPECT_EQ(empty.onDownloadBegin(), nullptr);
    EXPECT_EQ(empty.onDocumentComplete(), nullptr);
    EXPECT_EQ(empty.onNavigateComplete(), nullptr);
}

TEST_F(BrowserHostTest, CreatingOnSomethingThatIsNoWindowMakesNothing)
{
    // The fixture has already talked to the control, so only calls made after this count are
    // compared.
    const size_t calls = m_control->calls.size();
    // Neither an address that is no window nor a null handle yields a browser, and neither reaches
    // the control.
    EXPECT_FALSE(NtWebBrowser::create(reinterpret_cast<HWND>(0x1234)));
    EXPECT_FALSE(NtWebBrowser::create(nullptr));
    EXPECT_EQ(m_control->calls.size(), calls);
}

TEST_F(BrowserHostTest, ReachesElementsByIdInDocumentOrder)
{
    const auto page = show(kPage);
    EXPECT_EQ(m_browser.locationUrl(), L"file:///C:/UI/page.html");
    // The index counts from 1 among the elements with that id, in document order. Index 3 finds
    // nothing because only two match. Matching is case-sensitive.
    EXPECT_EQ(m_browser.getElementById(L"twin", 1).innerText(), L"first");
    EXPECT_EQ(m_browser.getElementById(L"twin", 2).innerText(), L"second");
    EXPECT_FALSE(m_browser.getElementById(L"twin", 3));
    EXPECT_EQ(m_browser.getElementById(L"Twin", 1).innerText(), L"case");
    EXPECT_FALSE(m_browser.getElementById(L"TWIN", 1));

    EXPECT_EQ(m_browser.innerHtml(L"text"), L"<b>bold</b> text");
    EXPECT_EQ(m_browser.innerText(L"text"), L"bold text");
    // hasClass finds "butt" inside "button", so class names are matched as substrings.
    EXPECT_TRUE(m_browser.hasClass(L"twin", L"butt"));
    EXPECT_FALSE(m_browser.hasClass(L"twin", L"x"));
    EXPECT_EQ(m_browser.body().tagName(), L"BODY");
    EXPECT_EQ(m_browser.htmlElement().tagName(), L"HTML");

    EXPECT_EQ(m_browser.htmlWindow().execScript(L"changeServer(32);"), S_OK);
    EXPECT_EQ(page->actions(L"execScript").at(0).value, L"changeServer(32);");
}

// The edits reach only the first "twin", and the second keeps its text. Visibility is written as
// style text that starts with a semicolon.
TEST_F(BrowserHostTest, SetsContentAndVisibilityOfTheFirstElementWithTheId)
{
    const auto page = show(kPage);
    EXPECT_EQ(m_browser.setInnerHtml(L"twin", L"<i id=\"new\">n</i>"), S_OK);
    EXPECT_EQ(page->elementById(L"new")->parent()->innerText(), L"n");
    EXPECT_EQ(page->elementsById(L"twin")[1]->innerText(), L"second");
    EXPECT_EQ(m_browser.setInnerText(L"text", L"<plain>"), S_OK);
    EXPECT_EQ(page->elementById(L"text")->innerText(), L"<plain>");
    EXPECT_EQ(m_browser.showElement(L"text", false), S_OK);
    EXPECT_EQ(page->elementById(L"text")->styleText(), L";display:none");
    EXPECT_EQ(m_browser.showElement(L"text", true), S_OK);
    EXPECT_EQ(page->elementById(L"text")->styleText(), L";display:initial");

    // Actions are cleared so the test can check that a missing id writes nothing. Note that
    // showElement reports a missing id as E_NOINTERFACE where the others report E_POINTER.
    page->clearActions();
    EXPECT_EQ(m_browser.setInnerHtml(L"missing", L"x"), E_POINTER);
    EXPECT_EQ(m_browser.setInnerText(L"missing", L"x"), E_POINTER);
    EXPECT_EQ(m_browser.setElementClass(L"missing", L"x", true), E_POINTER);
    EXPECT_EQ(m_browser.showElement(L"missing", true), E_NOINTERFACE);
    EXPECT_TRUE(page->actions().empty());
}

TEST_F(BrowserHostTest, ElementClassesAreEditedAsSubstrings)
{
    struct Case {
        const wchar_t* classText;
        const wchar_t* name;
        bool present;
        const wchar_t* written;  // null: nothing written
    };
    // Worked cases: removing "on" from "on button" strips each match, even inside "button", and
    // leaves " butt". "button" already holds "on", so nothing is written. Adding to "" writes the
    // name alone, and adding to "a" gives "a x". An empty name writes nothing.
    const Case cases[] = {
        {L"button", L"on", true, nullptr},    {L"a b", L"b", false, L"a "},       {L"", L"x", true, L"x"},
        {L"a", L"x", true, L"a x"},           {L"on button", L"on", false, L" butt"}, {L"a", L"b", false, nullptr},
        {L"a b", L"b", true, nullptr},        {L"a", L"", false, nullptr},
    };
    const auto page = show(kPage);
    for (const Case& c : cases) {
        // The class is set straight on the page and the actions are then cleared, so only the
        // write by setElementClass is counted.
        page->elementById(L"text")->setAttribute(L"class", c.classText);
        page->clearActions();
        EXPECT_EQ(m_browser.setElementClass(L"text", c.name, c.present), S_OK) << c.classText;
        if (c.written) {
            ASSERT_EQ(page->actions().size(), 1u) << c.classText;
            EXPECT_EQ(page->actions()[0].value, c.written);
        } else {
            EXPECT_TRUE(page->actions().empty()) << c.classText;
        }
    }
}

TEST_F(BrowserHostTest, TextSelectionAndDocumentWriting)
{
    const auto page = show(kPage);
    // Text selection is switched through the html element's onselectstart attribute.
    EXPECT_EQ(m_browser.setTextSelection(false), S_OK);
    EXPECT_EQ(page->html()->attribute(L"onselectstart"), L"return false");
    EXPECT_EQ(m_browser.setTextSelection(true), S_OK);
    EXPECT_EQ(page->html()->attribute(L"onselectstart"), L"return true");
    EXPECT_EQ(m_browser.clearDocument(), S_OK);
    EXPECT_EQ(page->actions(L"clear").size(), 1u);

    // With loadPage cleared, writeDocument navigates to about:blank with flag 2 and then writes
    // the markup into that document.
    m_control->loadPage = nullptr;
    const qv4::NtHtmlDocument written = m_browser.writeDocument(L"<p id=\"w\">written</p>");
    ASSERT_TRUE(written);
    EXPECT_TRUE(m_control->hasCall(L"Navigate about:blank 2"));
    EXPECT_EQ(m_browser.locationUrl(), L"about:blank");
    EXPECT_EQ(m_browser.innerText(L"w"), L"written");
}

TEST_F(BrowserHostTest, AChildWindowOfItsOwnCanHostABrowser)
{
    const RECT rect{10, 10, 210, 110};
    // The rect is 200 by 100, so the control's width is set to 210 - 10 = 200. The given URL is
    // navigated with flag 2.
    const NtWebBrowser child = NtWebBrowser::createChild(m_host.hwnd(), rect, L"about:blank");
    ASSERT_TRUE(child);
    EXPECT_EQ(child.creationStatus(), S_OK);
    const HWND window = child.hostWindow();
    EXPECT_EQ(GetParent(window), m_host.hwnd());
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    EXPECT_STREQ(className, L"qv4.IEControl");
    EXPECT_TRUE(m_control->hasCall(L"put_Width 200"));
    EXPECT_TRUE(m_control->hasCall(L"Navigate about:blank 2"));

    // The class is registered once; later windows are made all the same.
    EXPECT_TRUE(NtWebBrowser::createChild(m_host.hwnd(), rect));
}

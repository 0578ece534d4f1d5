// The stand-in page itself: how it reads HTML and keeps form state, so that
// tests built on it see what a browser would show.
#include "support/dom/BrowserControl.h"
#include "support/dom/HtmlText.h"
#include "support/dom/Page.h"
#include "support/dom/Snapshot.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

using fakedom::Node;
using fakedom::Page;

TEST(PageStandIn, AlwaysHasHtmlHeadAndBody)
{
    const auto page = Page::fromHtml(L"<div id=a>x</div>");
    ASSERT_NE(page->html(), nullptr);
    ASSERT_NE(page->body(), nullptr);
    EXPECT_EQ(page->elements()[0]->tag(), L"html");
    EXPECT_EQ(page->elements()[1]->tag(), L"head");
    EXPECT_EQ(page->elementById(L"a")->parent(), page->body());
}

TEST(PageStandIn, ClosesWhatABrowserClosesByItself)
{
    const auto page = Page::fromHtml(
        L"<ul><li id=a>1<li id=b>2</ul><p id=p>text<div id=d></div>"
        L"<table><tr id=r1><td id=c1>1<td>2<tr id=r2><td>3</table>"
        L"<select id=s><option value=1>one<option selected>two</select><br/><span id=after></span>");
    EXPECT_EQ(page->elementById(L"b")->parent()->tag(), L"ul");
    EXPECT_EQ(page->elementById(L"d")->parent(), page->body());
    EXPECT_EQ(page->elementById(L"r2")->parent()->tag(), L"table");
    EXPECT_EQ(page->elementById(L"c1")->parent()->id(), L"r1");
    EXPECT_EQ(page->elementById(L"s")->options().size(), 2u);
    EXPECT_EQ(page->elementById(L"after")->parent(), page->body());
}

TEST(PageStandIn, ReadsAttributesReferencesCommentsAndScript)
{
    const auto page = Page::fromHtml(
        L"<!DOCTYPE html><!-- c --><a id=l href='x.html?a=1&amp;b=2' data-v=\"&quot;q&quot;\" hidden>"
        L"&lt;&#1046;&#x416;&nbsp;&unknown;</a><script>if (a < b && c) {}</script>");
    const Node* link = page->elementById(L"l");
    EXPECT_EQ(link->attribute(L"HREF"), L"x.html?a=1&b=2");
    EXPECT_EQ(link->attribute(L"data-v"), L"\"q\"");
    EXPECT_EQ(link->attribute(L"hidden"), L"");
    EXPECT_EQ(link->innerText(), L"<\u0416\u0416\u00A0&unknown;");
    EXPECT_EQ(page->document().descendants(L"script")[0]->innerHtml(), L"if (a < b && c) {}");
    EXPECT_EQ(link->outerHtml(),
              L"<a id=\"l\" href=\"x.html?a=1&amp;b=2\" data-v=\"&quot;q&quot;\" hidden>&lt;\u0416\u0416&nbsp;&amp;unknown;</a>");
}

TEST(PageStandIn, KeepsFormStateApartFromAttributes)
{
    const auto page = Page::fromHtml(
        L"<input id=t value=start><input type=radio name=g id=r1 checked><input type=radio name=g id=r2>"
        L"<select id=s><option value=a>A<option value=b>B</select>");
    Node* text = page->elementById(L"t");
    EXPECT_EQ(text->value(), L"start");
    text->setValue(L"typed");
    EXPECT_EQ(text->attribute(L"value"), L"start");

    page->elementById(L"r2")->setChecked(true);
    EXPECT_FALSE(page->elementById(L"r1")->checked());

    Node* select = page->elementById(L"s");
    EXPECT_EQ(select->selectedIndex(), 0);
    select->selectIndex(1);
    EXPECT_EQ(select->options()[1]->optionValue(), L"b");
    EXPECT_TRUE(select->options()[1]->selected());
}

TEST(PageStandIn, LoadsAPageFileAsUtf8)
{
    wchar_t folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring path = std::wstring(folder) + L"page_standin_test.html";
    {
        FILE* file = _wfopen(path.c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        fputs("\xEF\xBB\xBF<div id=\"x\">\xD0\x96</div>", file);
        fclose(file);
    }
    const auto page = Page::fromFile(path, L"file:///page.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->elementById(L"x")->innerText(), L"\u0416");
    EXPECT_EQ(page->url(), L"file:///page.html");
    EXPECT_FALSE(Page::fromFile(L"no such file.html"));

    // The stand-in control loads local files by itself, with no host advised.
    const auto control = fakedom::BrowserControl::make();
    EXPECT_TRUE(control->followLink(L"file:///" + path));
    ASSERT_TRUE(control->page());
    EXPECT_EQ(control->page()->elementById(L"x")->innerText(), L"\u0416");
    EXPECT_EQ(control->locationUrl(), L"file:///" + path);
    _wremove(path.c_str());
}

TEST(PageStandIn, SnapshotIsThePageAsTheControlShowsIt)
{
    const auto page = Page::fromHtml(
        L"<div id=shown style='color: red; display: initial'>x</div><div id=plain style='display:initial;'></div>"
        L"<input id=t value=old><input type=checkbox id=k><select id=s><option>a<option>b</select>"
        L"<button id=tab onclick=\"showTab('Algo')\"></button>");
    page->elementById(L"t")->setValue(L"new");
    page->elementById(L"k")->setChecked(true);
    page->elementById(L"s")->selectIndex(1);
    page->record(L"tab", L"click");
    page->record(L"window", L"execScript", L"changeServer(1);");

    const std::wstring html = fakedom::snapshotHtml(*page, {L"other"});
    EXPECT_EQ(html.rfind(L"<!DOCTYPE html>", 0), 0u);
    const auto shown = Page::fromHtml(html);
    EXPECT_EQ(shown->elementById(L"shown")->styleText(), L"color: red;");
    EXPECT_FALSE(shown->elementById(L"plain")->hasAttribute(L"style"));
    EXPECT_EQ(shown->elementById(L"t")->attribute(L"value"), L"new");
    EXPECT_TRUE(shown->elementById(L"k")->hasAttribute(L"checked"));
    EXPECT_EQ(shown->elementById(L"s")->selectedIndex(), 1);
    // The program's click and script again, in their order, then the check
    // after load and the user's click.
    const auto scripts = shown->document().descendants(L"script");
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0]->innerHtml(), L"document.getElementById(\"tab\").click();");
    EXPECT_EQ(scripts[1]->innerHtml(), L"changeServer(1);");
    EXPECT_NE(scripts[2]->innerHtml().find(L"var clicked = [\"tab\"];"), std::wstring::npos);
    EXPECT_NE(scripts[2]->innerHtml().find(L"var userClicks = [\"other\"];"), std::wstring::npos);
}

// Element operations, run against the stand-in page.
#include "qv4/nt/NtHtmlDocument.h"
#include "qv4/nt/NtHtmlElement.h"
#include "support/dom/PageDocument.h"

#include <gtest/gtest.h>

#include <functional>

using fakedom::Page;
using qv4::NtHtmlElement;

namespace {

// Each test gets a fresh page parsed from the markup below. element wraps the element with the
// given id in the class under test, while node reaches the same element on the page directly, so
// effects can be checked without going through the wrapper.
class NtHtmlElementTest : public testing::Test {
protected:
    NtHtmlElement element(const wchar_t* id) { return fakedom::elementOf(*m_page, id); }
    fakedom::Node& node(const wchar_t* id) { return *m_page->elementById(id); }
    // writes counts every action the page has recorded, so tests that count one call clear the
    // list right before it.
    size_t writes() const { return m_page->actions().size(); }

    // The box style holds a comment and spaces around a colon, so style edits can be checked for
    // keeping the rest of the text as it was.
    std::shared_ptr<Page> m_page = Page::fromHtml(LR"(
        <div id="box" class="box err" style="color: red; /* c */ display : block ;">text <b>bold</b></div>
        <div id="plain">plain</div>
        <div id="hidden" style="visibility: hidden">h</div>
        <p id="words" class="a b c">p</p>
        <ul id="list"><li id="first">1</li><li>2</li></ul>
        <input id="check" type="checkbox" checked><input id="edit" value="v" readonly>
        <button id="button" disabled>go</button>)");
};

} // namespace

TEST_F(NtHtmlElementTest, ReadsAndWritesClassIdAndTag)
{
    const NtHtmlElement box = element(L"box");
    EXPECT_EQ(box.className(), L"box err");
    EXPECT_EQ(box.tagName(), L"DIV");
    EXPECT_EQ(box.id(), L"box");

    // setClassName writes through to the page node, seen here via node rather than the wrapper.
    EXPECT_EQ(box.setClassName(L"other"), S_OK);
    EXPECT_EQ(node(L"box").className(), L"other");
    // After setId the page no longer finds the old id, and the new id finds the same element with
    // its class unchanged.
    EXPECT_EQ(box.setId(L"renamed"), S_OK);
    EXPECT_EQ(m_page->elementById(L"box"), nullptr);
    EXPECT_EQ(m_page->elementById(L"renamed")->className(), L"other");
}

TEST_F(NtHtmlElementTest, AddsAndRemovesWholeClassWords)
{
    // Each row sets the class text, adds or removes one name, and checks the result and the single
    // write, if any.
    struct Case {
        const wchar_t* classText;
        const wchar_t* name;
        bool add;
        HRESULT result;
        const wchar_t* written;  // null: nothing written
    };
    // "err-box" does not hold the whole word "err", so adding appends " err". An empty class gets
    // the bare name with no space. Removing "b" from "a b c" leaves both spaces, "a  c". In "err
    // err" only the first word goes, leaving " err". S_FALSE means nothing changed and nothing was
    // written.
    const Case cases[] = {
        {L"err-box", L"err", true, S_OK, L"err-box err"},
        {L"box err", L"err", true, S_FALSE, nullptr},
        {L"", L"err", true, S_OK, L"err"},
        {L"a b c", L"b", false, S_OK, L"a  c"},
        {L"a", L"b", false, S_FALSE, nullptr},
        {L"", L"b", false, S_FALSE, nullptr},
        {L"err err", L"err", false, S_OK, L" err"},
    };
    const NtHtmlElement plain = element(L"plain");
    for (const Case& c : cases) {
        node(L"plain").setAttribute(L"class", c.classText);
        // The setup write comes before this clear, so only the call under test is counted.
        m_page->clearActions();
        // The class text is streamed into the failure message so a failing row can be told apart.
        EXPECT_EQ(c.add ? plain.addClass(c.name) : plain.removeClass(c.name), c.result) << c.classText;
        if (c.written) {
            ASSERT_EQ(writes(), 1u) << c.classText;
            EXPECT_EQ(m_page->actions().front().value, c.written);
        } else {
            EXPECT_EQ(writes(), 0u) << c.classText;
        }
    }
    // hasClass matches one whole word with its letter case, so "B" and a longer list of words both
    // miss.
    EXPECT_TRUE(element(L"words").hasClass(L"b"));
    EXPECT_FALSE(element(L"words").hasClass(L"B"));
    EXPECT_FALSE(element(L"words").hasClass(L"a b c d"));
}

TEST_F(NtHtmlElementTest, Attributes)
{
    const NtHtmlElement check = element(L"check");
    // A boolean attribute reads as "True" when present and "False" when absent. Other attributes
    // read as their text, and a missing one reads as empty.
    EXPECT_EQ(check.getAttribute(L"checked"), L"True");
    EXPECT_EQ(element(L"plain").getAttribute(L"disabled"), L"False");
    EXPECT_EQ(check.getAttribute(L"type"), L"checkbox");
    EXPECT_EQ(check.getAttribute(L"missing"), L"");

    EXPECT_EQ(check.setAttribute(L"data-x", L"1"), S_OK);
    EXPECT_EQ(node(L"check").attribute(L"data-x"), L"1");
    EXPECT_EQ(check.removeAttribute(L"data-x"), S_OK);
    EXPECT_FALSE(node(L"check").hasAttribute(L"data-x"));
}

TEST_F(NtHtmlElementTest, InnerAndOuterContent)
{
    const NtHtmlElement box = element(L"box");
    // innerHtml keeps the markup, while innerText and outerText drop the tags: "text <b>bold</b>"
    // gives "text bold".
    EXPECT_EQ(box.innerHtml(), L"text <b>bold</b>");
    EXPECT_EQ(box.innerText(), L"text bold");
    EXPECT_EQ(box.outerText(), L"text bold");
    // Only the first 24 characters are compared, the opening tag up to the start of the class
    // value.
    EXPECT_EQ(box.outerHtml().substr(0, 24), L"<div id=\"box\" class=\"box");

    EXPECT_EQ(box.setInnerHtml(L"<span id=\"inner\">new</span>"), S_OK);
    EXPECT_EQ(element(L"inner").innerText(), L"new");
    // setInnerText stores its argument as literal text, so the angle brackets come back escaped
    // from innerHtml.
    EXPECT_EQ(box.setInnerText(L"<b>as text</b>"), S_OK);
    EXPECT_EQ(box.innerText(), L"<b>as text</b>");
    EXPECT_EQ(box.innerHtml(), L"&lt;b&gt;as text&lt;/b&gt;");

    // setOuterHtml replaces the element itself, so the old id vanishes and the new element answers
    // to its own id.
    EXPECT_EQ(element(L"plain").setOuterHtml(L"<em id=\"swapped\">s</em>"), S_OK);
    EXPECT_EQ(m_page->elementById(L"plain"), nullptr);
    EXPECT_EQ(element(L"swapped").tagName(), L"EM");
    EXPECT_EQ(element(L"swapped").outerHtml(), L"<em id=\"swapped\">s</em>");
    // setOuterText replaces the element with plain text, so no element with that id is left.
    EXPECT_EQ(element(L"swapped").setOuterText(L"gone"), S_OK);
    EXPECT_EQ(m_page->elementById(L"swapped"), nullptr);
}

TEST_F(NtHtmlElementTest, InsertsAroundAndInside)
{
    const NtHtmlElement first = element(L"first");
    // The first two calls add sibling items around the li, and the next two insert inside it
    // around the existing "1". The text insertions run last, so they end up outermost inside the
    // li, escaped: "&lt;<i>a</i>1<i>z</i>&gt;".
    EXPECT_EQ(first.insertHtmlBeforeBegin(L"<li>0</li>"), S_OK);
    EXPECT_EQ(first.insertHtmlAfterEnd(L"<li>1.5</li>"), S_OK);
    EXPECT_EQ(first.insertHtmlAfterBegin(L"<i>a</i>"), S_OK);
    EXPECT_EQ(first.insertHtmlBeforeEnd(L"<i>z</i>"), S_OK);
    EXPECT_EQ(first.insertTextAfterBegin(L"<"), S_OK);
    EXPECT_EQ(first.insertTextBeforeEnd(L">"), S_OK);
    EXPECT_EQ(element(L"list").innerHtml(),
              L"<li>0</li><li id=\"first\">&lt;<i>a</i>1<i>z</i>&gt;</li><li>1.5</li><li>2</li>");
}

TEST_F(NtHtmlElementTest, ActionsAndNavigation)
{
    const NtHtmlElement first = element(L"first");
    // Each action is recorded in call order with its operation name and target id.
    // scrollIntoView(true) records its value as the text "true".
    EXPECT_EQ(first.click(), S_OK);
    EXPECT_EQ(first.scrollIntoView(true), S_OK);
    first.focus();
    ASSERT_EQ(writes(), 3u);
    EXPECT_EQ(m_page->actions()[0].operation, L"click");
    EXPECT_EQ(m_page->actions()[1].operation, L"scrollIntoView");
    EXPECT_EQ(m_page->actions()[1].value, L"true");
    EXPECT_EQ(m_page->actions()[2].operation, L"focus");
    EXPECT_EQ(m_page->actions()[2].target, L"first");

    EXPECT_EQ(first.parentElement().id(), L"list");
    EXPECT_EQ(first.document().getElementById(L"box", 1).id(), L"box");
    // The box holds no li, yet getElementsByTagName still returns a collection rather than null.
    EXPECT_FALSE(element(L"box").getElementsByTagName(L"li").get() == nullptr);
    long count = 0;
    // The length comes back through a COM-style out parameter; the list holds two li elements.
    element(L"list").getElementsByTagName(L"li")->get_length(&count);
    EXPECT_EQ(count, 2);
}

TEST_F(NtHtmlElementTest, DisabledState)
{
    EXPECT_TRUE(element(L"button").isDisabled());
    EXPECT_FALSE(element(L"plain").isDisabled());
    // setDisabled(true) shows up on the page as a disabled attribute, and setDisabled(false)
    // clears what isDisabled reads.
    EXPECT_EQ(element(L"plain").setDisabled(true), S_OK);
    EXPECT_TRUE(node(L"plain").hasAttribute(L"disabled"));
    EXPECT_EQ(element(L"button").setDisabled(false), S_OK);
    EXPECT_FALSE(element(L"button").isDisabled());
}

TEST_F(NtHtmlElementTest, HideAndShowEditTheInlineStyle)
{
    const NtHtmlElement plain = element(L"plain");
    EXPECT_EQ(plain.hide(), S_OK);
    // Hiding an element with no style writes ";display:none", with the separator even though the
    // old text is empty. show then writes "display:initial" the same way.
    EXPECT_EQ(node(L"plain").styleText(), L";display:none");
    EXPECT_TRUE(plain.isDisplayNone());
    EXPECT_EQ(plain.show(), S_OK);
    EXPECT_EQ(node(L"plain").styleText(), L";display:initial");
    EXPECT_FALSE(plain.isDisplayNone());

    // Once the style already says "display: none", hide returns S_OK without writing anything.
    node(L"plain").setAttribute(L"style", L"display: none");
    m_page->clearActions();
    EXPECT_EQ(plain.hide(), S_OK);
    EXPECT_EQ(writes(), 0u);

    const NtHtmlElement box = element(L"box");
    EXPECT_EQ(box.styleProperty(L"display"), L"block");
    EXPECT_EQ(box.setDisplay(L"flex"), S_OK);
    // setDisplay rewrites only the value of the existing display property, keeping the comment,
    // the spacing and the other properties.
    EXPECT_EQ(box.styleText(), L"color: red; /* c */ display : flex ;");
    EXPECT_EQ(box.setStyleProperty(L"color", L"blue"), S_OK);
    EXPECT_EQ(box.styleProperty(L"color"), L"blue");
    // setStyleText replaces the whole inline style text.
    EXPECT_EQ(box.setStyleText(L"margin: 0"), S_OK);
    EXPECT_EQ(node(L"box").styleText(), L"margin: 0");
}

TEST_F(NtHtmlElementTest, Visibility)
{
    EXPECT_TRUE(element(L"plain").isVisible());
    // "hidden" and "collapse" both count as not visible. The value is compared with its letter
    // case, so "Hidden" reads as visible.
    EXPECT_FALSE(element(L"hidden").isVisible());
    node(L"hidden").setAttribute(L"style", L"visibility: collapse");
    EXPECT_FALSE(element(L"hidden").isVisible());
    node(L"hidden").setAttribute(L"style", L"visibility: Hidden");
    EXPECT_TRUE(element(L"hidden").isVisible());

    // setVisible(true) is recorded as a "visibility" action whose value is "visible".
    EXPECT_EQ(element(L"hidden").setVisible(true), S_OK);
    EXPECT_EQ(m_page->actions().back().operation, L"visibility");
    EXPECT_EQ(m_page->actions().back().value, L"visible");
    EXPECT_EQ(element(L"plain").setVisible(false), S_OK);
    EXPECT_FALSE(element(L"plain").isVisible());
}

TEST(NtHtmlElement, ANullElementGivesTheFailureOfEachOperation)
{
    // A default-built element wraps nothing. Setters return E_POINTER, insertions E_FAIL and style
    // edits E_NOINTERFACE. Getters give empty text, false or null, and focus, which has no result,
    // is only called to show it returns.
    const NtHtmlElement null;
    // Pairing each call with its name lets one loop report which operation failed.
    const std::pair<const char*, std::function<HRESULT()>> setters[] = {
        {"setClassName", [&] { return null.setClassName(L"x"); }},
        {"addClass", [&] { return null.addClass(L"x"); }},
        {"removeClass", [&] { return null.removeClass(L"x"); }},
        {"setId", [&] { return null.setId(L"x"); }},
        {"setAttribute", [&] { return null.setAttribute(L"x", L"y"); }},
        {"removeAttribute", [&] { return null.removeAttribute(L"x"); }},
        {"setInnerHtml", [&] { return null.setInnerHtml(L"x"); }},
        {"setInnerText", [&] { return null.setInnerText(L"x"); }},
        {"setOuterHtml", [&] { return null.setOuterHtml(L"x"); }},
        {"setOuterText", [&] { return null.setOuterText(L"x"); }},
        {"click", [&] { return null.click(); }},
        {"scrollIntoView", [&] { return null.scrollIntoView(true); }},
        {"setDisabled", [&] { return null.setDisabled(true); }},
        {"setStyleText", [&] { return null.setStyleText(L"x"); }},
        {"setVisible", [&] { return null.setVisible(true); }},
    };
    for (const auto& [name, call] : setters)
        EXPECT_EQ(call(), E_POINTER) << name;

    const std::pair<const char*, std::function<HRESULT()>> insertions[] = {
        {"insertHtmlBeforeEnd", [&] { return null.insertHtmlBeforeEnd(L"x"); }},
        {"insertHtmlAfterEnd", [&] { return null.insertHtmlAfterEnd(L"x"); }},
        {"insertHtmlAfterBegin", [&] { return null.insertHtmlAfterBegin(L"x"); }},
        {"insertHtmlBeforeBegin", [&] { return null.insertHtmlBeforeBegin(L"x"); }},
        {"insertTextBeforeEnd", [&] { return null.insertTextBeforeEnd(L"x"); }},
        {"insertTextAfterBegin", [&] { return null.insertTextAfterBegin(L"x"); }},
    };
    for (const auto& [name, call] : insertions)
        EXPECT_EQ(call(), E_FAIL) << name;

    // These four go through the style object, and on a null element they report E_NOINTERFACE
    // rather than E_POINTER.
    EXPECT_EQ(null.setStyleProperty(L"a", L"b"), E_NOINTERFACE);
    EXPECT_EQ(null.setDisplay(L"block"), E_NOINTERFACE);
    EXPECT_EQ(null.show(), E_NOINTERFACE);
    EXPECT_EQ(null.hide(), E_NOINTERFACE);

    for (const std::wstring& text : {null.className(), null.id(), null.tagName(), null.getAttribute(L"x"),
                                     null.innerHtml(), null.innerText(), null.outerHtml(), null.outerText(),
                                     null.componentFromPoint(1, 1), null.styleText(), null.styleProperty(L"x")})
        EXPECT_EQ(text, L"");
    EXPECT_FALSE(null.hasClass(L"x"));
    EXPECT_FALSE(null.isDisabled());
    EXPECT_FALSE(null.isDisplayNone());
    EXPECT_FALSE(null.isVisible());
    EXPECT_FALSE(null.parentElement());
    EXPECT_FALSE(null.document());
    EXPECT_FALSE(null.getElementsByTagName(L"x"));
    EXPECT_FALSE(null.style());
    null.focus();
}

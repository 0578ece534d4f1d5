/*
 * Wraps an MSHTML element pointer with text-based readers and writers for its class, id,
 * attributes, markup, text, state and inline style. Plain string properties go through two helpers
 * that turn a COM getter or setter member into a call returning std::wstring or an HRESULT. In
 * those helpers a null element becomes empty text or E_POINTER. Class and style edits read the
 * current text, edit it with the word and declaration helpers, and write it back only when it
 * changed. Methods that need IHTMLElement2 or IHTMLElement3 convert the held pointer on each call
 * and give up quietly when that yields null.
 */
#include "qv4/nt/NtHtmlElement.h"

#include "qv4/core/StringRef.h"
#include "qv4/nt/Bstr.h"
#include "qv4/nt/HtmlClassText.h"
#include "qv4/nt/InlineStyle.h"
#include "qv4/nt/NtHtmlDocument.h"
#include "qv4/nt/Variant.h"

namespace qv4 {

namespace {

// Calls a BSTR getter through a member pointer, so one body serves every text property. A null
// object and a failed call both give empty text, so callers cannot tell an empty value from an
// error.
template <class Interface>
std::wstring readText(Interface* object, HRESULT (STDMETHODCALLTYPE Interface::*getter)(BSTR*))
{
    if (!object)
        return {};
    Bstr text;
    if (FAILED((object->*getter)(text.put())))
        return {};
    return text.toWString();
}

// Setter counterpart of readText: the text is converted to a BSTR for the call, and the setter's
// HRESULT is returned unchanged.
template <class Interface>
HRESULT writeText(Interface* object, HRESULT (STDMETHODCALLTYPE Interface::*setter)(BSTR), const StringRef& text)
{
    if (!object)
        return E_POINTER;
    return (object->*setter)(text.toBstr().get());
}

} // namespace

std::wstring NtHtmlElement::className() const
{
    return readText(get(), &IHTMLElement::get_className);
}

HRESULT NtHtmlElement::setClassName(const StringRef& text) const
{
    return writeText(get(), &IHTMLElement::put_className, text);
}

// Adds the word only when it is absent, joined by one blank: class text "a b" plus "c" becomes "a
// b c". An empty class text is replaced by the word alone, with no leading blank.
HRESULT NtHtmlElement::addClass(const StringRef& name) const
{
    if (!get())
        return E_POINTER;
    const std::wstring word = name.toWString();
    std::wstring classText = className();
    if (classText.empty())
        return setClassName(word);
    if (!findClassWord(classText, word).empty())
        return S_FALSE;
    classText += L' ';
    classText += word;
    return setClassName(classText);
}

HRESULT NtHtmlElement::removeClass(const StringRef& name) const
{
    if (!get())
        return E_POINTER;
    std::wstring classText = className();
    // found is passed back to replaceRange as a range of classText, so nothing may modify
    // classText between the two calls.
    const std::wstring_view found = findClassWord(classText, name.toWString());
    if (found.empty())
        return S_FALSE;
    // The blanks around the word stay.
    replaceRange(classText, found, {});
    return setClassName(classText);
}

bool NtHtmlElement::hasClass(const StringRef& name) const
{
    // A null element reads as empty class text, so the answer is then false.
    return !findClassWord(className(), name.toWString()).empty();
}

std::wstring NtHtmlElement::id() const
{
    return readText(get(), &IHTMLElement::get_id);
}

HRESULT NtHtmlElement::setId(const StringRef& text) const
{
    return writeText(get(), &IHTMLElement::put_id, text);
}

std::wstring NtHtmlElement::tagName() const
{
    return readText(get(), &IHTMLElement::get_tagName);
}

std::wstring NtHtmlElement::getAttribute(const StringRef& name) const
{
    if (!get())
        return {};
    Variant value;
    // Flag 0 is passed as the lookup option. The Variant result is turned into text by
    // Variant::toString, and a failed lookup gives empty text.
    if (FAILED(get()->getAttribute(name.toBstr().get(), 0, value.put())))
        return {};
    return value.toString();
}

HRESULT NtHtmlElement::setAttribute(const StringRef& name, const StringRef& text) const
{
    if (!get())
        return E_POINTER;
    return get()->setAttribute(name.toBstr().get(), Variant::fromText(text).raw(), 0);
}

HRESULT NtHtmlElement::removeAttribute(const StringRef& name) const
{
    if (!get())
        return E_POINTER;
    VARIANT_BOOL removed = VARIANT_FALSE;
    // The removed flag is discarded: success is reported whether or not the attribute was present.
    return get()->removeAttribute(name.toBstr().get(), 0, &removed);
}

std::wstring NtHtmlElement::innerHtml() const
{
    return readText(get(), &IHTMLElement::get_innerHTML);
}

HRESULT NtHtmlElement::setInnerHtml(const StringRef& text) const
{
    return writeText(get(), &IHTMLElement::put_innerHTML, text);
}

std::wstring NtHtmlElement::innerText() const
{
    return readText(get(), &IHTMLElement::get_innerText);
}

HRESULT NtHtmlElement::setInnerText(const StringRef& text) const
{
    return writeText(get(), &IHTMLElement::put_innerText, text);
}

std::wstring NtHtmlElement::outerHtml() const
{
    return readText(get(), &IHTMLElement::get_outerHTML);
}

HRESULT NtHtmlElement::setOuterHtml(const StringRef& text) const
{
    return writeText(get(), &IHTMLElement::put_outerHTML, text);
}

std::wstring NtHtmlElement::outerText() const
{
    return readText(get(), &IHTMLElement::get_outerText);
}

HRESULT NtHtmlElement::setOuterText(const StringRef& text) const
{
    return writeText(get(), &IHTMLElement::put_outerText, text);
}

HRESULT NtHtmlElement::insertAdjacentHtml(const wchar_t* where, const StringRef& html) const
{
    if (!get())
        return E_FAIL;
    // where is one of the position keywords passed by the public insert methods below.
    return get()->insertAdjacentHTML(StringRef(where).toBstr().get(), html.toBstr().get());
}

HRESULT NtHtmlElement::insertAdjacentText(const wchar_t* where, const StringRef& text) const
{
    if (!get())
        return E_FAIL;
    return get()->insertAdjacentText(StringRef(where).toBstr().get(), text.toBstr().get());
}

HRESULT NtHtmlElement::insertHtmlBeforeEnd(const StringRef& html) const
{
    return insertAdjacentHtml(L"beforeEnd", html);
}

HRESULT NtHtmlElement::insertHtmlAfterEnd(const StringRef& html) const
{
    return insertAdjacentHtml(L"afterEnd", html);
}

HRESULT NtHtmlElement::insertHtmlAfterBegin(const StringRef& html) const
{
    return insertAdjacentHtml(L"afterBegin", html);
}

HRESULT NtHtmlElement::insertHtmlBeforeBegin(const StringRef& html) const
{
    return insertAdjacentHtml(L"beforeBegin", html);
}

HRESULT NtHtmlElement::insertTextBeforeEnd(const StringRef& text) const
{
    return insertAdjacentText(L"beforeEnd", text);
}

HRESULT NtHtmlElement::insertTextAfterBegin(const StringRef& text) const
{
    return insertAdjacentText(L"afterBegin", text);
}

HRESULT NtHtmlElement::click() const
{
    if (!get())
        return E_POINTER;
    return get()->click();
}

HRESULT NtHtmlElement::scrollIntoView(bool alignToTop) const
{
    if (!get())
        return E_POINTER;
    // The flag is wrapped in a Variant because the COM method takes its argument as a VARIANT.
    return get()->scrollIntoView(Variant(alignToTop).raw());
}

NtHtmlElement NtHtmlElement::parentElement() const
{
    if (!get())
        return {};
    ComPtr<IHTMLElement> parent;
    if (FAILED(get()->get_parentElement(parent.put())))
        return {};
    // Converted through the constructor that takes ComPtr<IHTMLElement>, so a null parent yields a
    // null element.
    return parent;
}

NtHtmlDocument NtHtmlElement::document() const
{
    if (!get())
        return {};
    ComPtr<IDispatch> document;
    if (FAILED(get()->get_document(document.put())))
        return {};
    // The document comes back as IDispatch and NtHtmlDocument is built from that pointer. A failed
    // call gives a null document.
    return NtHtmlDocument(document.get());
}

ComPtr<IHTMLElementCollection> NtHtmlElement::getElementsByTagName(const StringRef& name) const
{
    // The extended interface is obtained from this element on each call. When that yields null,
    // the result is an empty collection.
    const ComPtr<IHTMLElement2> element(*this);
    if (!element)
        return {};
    ComPtr<IHTMLElementCollection> elements;
    if (FAILED(element->getElementsByTagName(name.toBstr().get(), elements.put())))
        return {};
    return elements;
}

void NtHtmlElement::focus() const
{
    // Nothing is reported back: a null conversion or a failed focus passes silently.
    if (const ComPtr<IHTMLElement2> element(*this); element)
        element->focus();
}

std::wstring NtHtmlElement::componentFromPoint(int32_t x, int32_t y) const
{
    const ComPtr<IHTMLElement2> element(*this);
    if (!element)
        return {};
    Bstr component;
    if (FAILED(element->componentFromPoint(x, y, component.put())))
        return {};
    return component.toWString();
}

HRESULT NtHtmlElement::setDisabled(bool disabled) const
{
    // Checks the element itself before converting. A null element gives E_POINTER, while an
    // element without IHTMLElement3 gives E_NOINTERFACE.
    if (!get())
        return E_POINTER;
    const ComPtr<IHTMLElement3> element(*this);
    if (!element)
        return E_NOINTERFACE;
    return element->put_disabled(disabled ? VARIANT_TRUE : VARIANT_FALSE);
}

bool NtHtmlElement::isDisabled() const
{
    const ComPtr<IHTMLElement3> element(*this);
    VARIANT_BOOL disabled = VARIANT_FALSE;
    // Only an explicit VARIANT_TRUE counts. A missing interface or a failed read is taken as
    // enabled.
    return element && SUCCEEDED(element->get_disabled(&disabled)) && disabled == VARIANT_TRUE;
}

ComPtr<IHTMLStyle> NtHtmlElement::style() const
{
    if (!get())
        return {};
    ComPtr<IHTMLStyle> style;
    if (FAILED(get()->get_style(style.put())))
        return {};
    return style;
}

std::wstring NtHtmlElement::styleText() const
{
    // A null element or style passes a null pointer to readText, which returns empty text.
    return readText(style().get(), &IHTMLStyle::get_cssText);
}

HRESULT NtHtmlElement::setStyleText(const StringRef& text) const
{
    if (!get())
        return E_POINTER;
    const ComPtr<IHTMLStyle> inlineStyle = style();
    if (!inlineStyle)
        return E_NOINTERFACE;
    return inlineStyle->put_cssText(text.toBstr().get());
}

std::wstring NtHtmlElement::styleProperty(const StringRef& name) const
{
    const std::wstring text = styleText();
    // Parses the inline cssText string, so a display set by a stylesheet reads as empty here. For
    // example, cssText "color: red; display: none" with name "display" gives "none".
    return std::wstring(findStyleDeclaration(text, name.toWString()).value);
}

HRESULT NtHtmlElement::setStyleProperty(const StringRef& name, const StringRef& value) const
{
    std::wstring text = styleText();
    // A false result from setStyleDeclaration means nothing changed, so nothing is written back.
    if (!setStyleDeclaration(text, name.toWString(), value.toWString()))
        return S_OK;
    const ComPtr<IHTMLStyle> inlineStyle = style();
    if (!inlineStyle)
        return E_NOINTERFACE;
    // The whole edited cssText is written back, so the other declarations keep the values they
    // were read with.
    return inlineStyle->put_cssText(StringRef(text).toBstr().get());
}

HRESULT NtHtmlElement::setDisplay(const StringRef& value) const
{
    return setStyleProperty(L"display", value);
}

HRESULT NtHtmlElement::show() const
{
    // Sets display to "initial" instead of removing the declaration, so the inline value overrides
    // any display given elsewhere.
    return setDisplay(L"initial");
}

HRESULT NtHtmlElement::hide() const
{
    return setDisplay(L"none");
}

bool NtHtmlElement::isDisplayNone() const
{
    // Compares the inline value exactly; a value written as "None", or one set by a stylesheet
    // rule, is not seen.
    return styleProperty(L"display") == L"none";
}

bool NtHtmlElement::isVisible() const
{
    const ComPtr<IHTMLStyle> inlineStyle = style();
    if (!inlineStyle)
        return false;
    Bstr visibility;
    if (FAILED(inlineStyle->get_visibility(visibility.put())))
        return false;
    const std::wstring value = visibility.toWString();
    // An unset visibility reads as empty and therefore counts as visible.
    return value != L"hidden" && value != L"collapse";
}

HRESULT NtHtmlElement::setVisible(bool visible) const
{
    if (!get())
        return E_POINTER;
    const ComPtr<IHTMLStyle> inlineStyle = style();
    if (!inlineStyle)
        return E_NOINTERFACE;
    // Writes the visibility property directly instead of editing cssText, so the other
    // declarations are left as they are.
    return inlineStyle->put_visibility(StringRef(visible ? L"visible" : L"hidden").toBstr().get());
}

} // namespace qv4

#pragma once
// A page element (null when it was not found) with the operations the pages
// use. Every operation tolerates a null element and says so in its result:
// E_POINTER for most setters, E_FAIL for the insertions, E_NOINTERFACE for
// the style setters, and empty text, false or null for readers.
#include "qv4/core/StringRef.h"
#include "qv4/nt/ComPtr.h"

#include <mshtml.h>

#include <cstdint>
#include <string>

namespace qv4 {

class NtHtmlDocument;
class NtHtmlElement : public ComPtr<IHTMLElement> {
public:
    using ComPtr<IHTMLElement>::ComPtr;
    NtHtmlElement(ComPtr<IHTMLElement> element) : ComPtr<IHTMLElement>(std::move(element)) {}

    std::wstring className() const;
    HRESULT setClassName(const StringRef& text) const;
    // Class words are blank-separated and compared case-sensitively.
    // S_FALSE when the word is there already / not there: nothing written.
    HRESULT addClass(const StringRef& name) const;
    HRESULT removeClass(const StringRef& name) const;
    bool hasClass(const StringRef& name) const;

    std::wstring id() const;
    HRESULT setId(const StringRef& text) const;
    std::wstring tagName() const;

    // Attributes that are not text (booleans read "True" / "False") are converted.
    std::wstring getAttribute(const StringRef& name) const;
    HRESULT setAttribute(const StringRef& name, const StringRef& text) const;
    HRESULT removeAttribute(const StringRef& name) const;

    std::wstring innerHtml() const;
    HRESULT setInnerHtml(const StringRef& text) const;
    std::wstring innerText() const;
    HRESULT setInnerText(const StringRef& text) const;
    std::wstring outerHtml() const;
    HRESULT setOuterHtml(const StringRef& text) const;
    std::wstring outerText() const;
    HRESULT setOuterText(const StringRef& text) const;

    HRESULT insertHtmlBeforeEnd(const StringRef& html) const;
    HRESULT insertHtmlAfterEnd(const StringRef& html) const;
    HRESULT insertHtmlAfterBegin(const StringRef& html) const;
    HRESULT insertHtmlBeforeBegin(const StringRef& html) const;
    HRESULT insertTextBeforeEnd(const StringRef& text) const;
    HRESULT insertTextAfterBegin(const StringRef& text) const;

    HRESULT click() const;
    HRESULT scrollIntoView(bool alignToTop) const;
    NtHtmlElement parentElement() const;
    NtHtmlDocument document() const;
    ComPtr<IHTMLElementCollection> getElementsByTagName(const StringRef& name) const;
    void focus() const;
    std::wstring componentFromPoint(int32_t x, int32_t y) const;

    HRESULT setDisabled(bool disabled) const;
    bool isDisabled() const;

    // The element's inline style.
    ComPtr<IHTMLStyle> style() const;
    std::wstring styleText() const;
    HRESULT setStyleText(const StringRef& text) const;
    // One property of the inline style text; empty when it is not set there.
    std::wstring styleProperty(const StringRef& name) const;
    // Edits only that property's value in the inline style text; S_OK without
    // writing when it has that value already.
    HRESULT setStyleProperty(const StringRef& name, const StringRef& value) const;
    HRESULT setDisplay(const StringRef& value) const;
    HRESULT show() const;
    HRESULT hide() const;
    bool isDisplayNone() const;
    // False for the visibility "hidden" or "collapse", or when it cannot be read.
    bool isVisible() const;
    HRESULT setVisible(bool visible) const;

private:
    HRESULT insertAdjacentHtml(const wchar_t* where, const StringRef& html) const;
    HRESULT insertAdjacentText(const wchar_t* where, const StringRef& text) const;
};

} // namespace qv4

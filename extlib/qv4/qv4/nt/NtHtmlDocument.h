#pragma once
// The page document and its window. A null document gives null results, or
// E_POINTER for the operations that give an HRESULT.
#include "qv4/core/StringRef.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtHtmlElement.h"

#include <mshtml.h>

#include <cstdint>

namespace qv4 {

class NtHtmlWindow : public ComPtr<IHTMLWindow2> {
public:
    using ComPtr<IHTMLWindow2>::ComPtr;
    NtHtmlWindow(ComPtr<IHTMLWindow2> window) : ComPtr<IHTMLWindow2>(std::move(window)) {}

    // Runs script text in the page; E_POINTER without a window.
    HRESULT execScript(const StringRef& script) const;
};

class NtHtmlDocument : public ComPtr<IHTMLDocument2> {
public:
    using ComPtr<IHTMLDocument2>::ComPtr;
    NtHtmlDocument(ComPtr<IHTMLDocument2> document) : ComPtr<IHTMLDocument2>(std::move(document)) {}

    // The n-th element (1 the first) in document order whose id is exactly id.
    NtHtmlElement getElementById(const StringRef& id, int32_t n) const;
    // Every element of the page, in document order.
    ComPtr<IHTMLElementCollection> all() const;
    NtHtmlWindow parentWindow() const;
    ComPtr<IHTMLBodyElement> body() const;
    HRESULT clear() const;
    HRESULT write(const StringRef& text) const;
};

} // namespace qv4

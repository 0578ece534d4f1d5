/*
 * Wraps the page's document and window pointers with calls that check for a null pointer first and
 * turn a failed COM call into a null result. getElementById goes through all() and the collection
 * lookup.
 */
#include "qv4/nt/NtHtmlDocument.h"

#include "qv4/core/StringRef.h"
#include "qv4/nt/Bstr.h"
#include "qv4/nt/NtHtmlCollection.h"
#include "qv4/nt/Variant.h"

namespace qv4 {

HRESULT NtHtmlWindow::execScript(const StringRef& script) const
{
    if (!get())
        return E_POINTER;
    Variant result;
    // The script's own result is discarded; only the HRESULT is returned.
    return get()->execScript(script.toBstr().get(), nullptr, result.put());
}

NtHtmlElement NtHtmlDocument::getElementById(const StringRef& id, int32_t n) const
{
    return findNthElementById(all(), id, n);
}

ComPtr<IHTMLElementCollection> NtHtmlDocument::all() const
{
    if (!get())
        return {};
    ComPtr<IHTMLElementCollection> elements;
    if (FAILED(get()->get_all(elements.put())))
        return {};
    return elements;
}

NtHtmlWindow NtHtmlDocument::parentWindow() const
{
    if (!get())
        return {};
    ComPtr<IHTMLWindow2> window;
    if (FAILED(get()->get_parentWindow(window.put())))
        return {};
    return window;
}

ComPtr<IHTMLBodyElement> NtHtmlDocument::body() const
{
    if (!get())
        return {};
    ComPtr<IHTMLElement> body;
    if (FAILED(get()->get_body(body.put())))
        return {};
    return ComPtr<IHTMLBodyElement>(body);
}

HRESULT NtHtmlDocument::clear() const
{
    if (!get())
        return E_POINTER;
    return get()->clear();
}

HRESULT NtHtmlDocument::write(const StringRef& text) const
{
    if (!get())
        return E_POINTER;
    // document.write takes its text as a one-element array of VARIANTs.
    SAFEARRAY* lines = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    if (!lines)
        return E_OUTOFMEMORY;
    VARIANT* line = nullptr;
    HRESULT result = SafeArrayAccessData(lines, reinterpret_cast<void**>(&line));
    // When the array cannot be locked, nothing is written and that failure is returned.
    if (SUCCEEDED(result)) {
        line->vt = VT_BSTR;
        // detach hands the BSTR to the array element, so no other owner frees it.
        line->bstrVal = text.toBstr().detach();
        SafeArrayUnaccessData(lines);
        result = get()->write(lines);
    }
    // Frees the text together with the array.
    SafeArrayDestroy(lines);
    return result;
}

} // namespace qv4

/*
 * Fills a select with options. Each new option is created through the select's document, given
 * escaped text and a value attribute, and appended at the end of the list. Clearing empties the
 * select's inner HTML.
 */
#include "ZelConfig/SelectOptions.h"

#include <mshtml.h>

#include <string>

#include "qv4/nt/Bstr.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/HtmlEscape.h"
#include "qv4/nt/NtHtmlDocument.h"
#include "qv4/nt/Variant.h"

namespace {

qv4::ComPtr<IHTMLSelectElement> selectOf(const SelectField& select)
{
    // The select interface is queried again from the field's element on each call.
    return qv4::ComPtr<IHTMLSelectElement>(select.element());
}

} // namespace

HRESULT clearSelectOptions(const SelectField& select)
{
    if (!select)
        return E_POINTER;
    return select.element().setInnerHtml(L"");
}

HRESULT appendSelectOption(const SelectField& select, const qv4::StringRef& text, const qv4::StringRef& value)
{
    const qv4::ComPtr<IHTMLSelectElement> list = selectOf(select);
    if (!list)
        return E_POINTER;
    const qv4::NtHtmlDocument document = select.element().document();
    if (!document)
        return E_POINTER;
    qv4::ComPtr<IHTMLElement> created;
    // The option is created through the select's own document so that it can be added to that
    // select.
    const qv4::Bstr tag = qv4::StringRef(L"option").toBstr();
    HRESULT hr = document->createElement(tag.get(), created.put());
    if (FAILED(hr))
        return hr;
    const qv4::NtHtmlElement option(created);
    if (!option)
        return E_FAIL;
    std::wstring html;
    qv4::appendHtmlEscaped(html, text);
    // The text is HTML-escaped, so markup characters show as typed.
    hr = option.setInnerHtml(html);
    // Set also when empty: an option without the attribute reports its text
    // as its value.
    if (SUCCEEDED(hr))
        hr = option.setAttribute(L"value", value);
    if (FAILED(hr))
        return hr;
    // An index of -1 places the option after all existing ones.
    qv4::Variant atEnd = qv4::Variant::fromInt32(-1);
    return list->add(option.get(), *atEnd.get());
}

HRESULT setSelectedIndex(const SelectField& select, int32_t index)
{
    const qv4::ComPtr<IHTMLSelectElement> list = selectOf(select);
    if (!list)
        return E_POINTER;
    return list->put_selectedIndex(index);
}

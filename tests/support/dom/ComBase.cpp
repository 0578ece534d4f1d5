#define CINTERFACE
#define CONST_VTABLE
#include "support/dom/ComBase.h"

namespace fakedom {

HRESULT STDMETHODCALLTYPE notImplemented()
{
    return E_NOTIMPL;
}

BSTR newBstr(std::wstring_view text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// A null BSTR reads as empty text, and SysStringLen keeps any embedded nulls in the result.
std::wstring textOf(BSTR text)
{
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

std::wstring variantText(const VARIANT& value)
{
    if (value.vt == VT_BSTR)
        return textOf(value.bstrVal);
    if (value.vt == VT_BOOL)
        return value.boolVal ? L"true" : L"false";
    // Any other type is converted through a temporary BSTR that is freed here; a type with no text
    // form gives empty text.
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR)))
        return {};
    std::wstring result = textOf(text.bstrVal);
    VariantClear(&text);
    return result;
}

// The caller owns the new BSTR. A null out is refused before anything is allocated.
HRESULT writeText(BSTR* out, std::wstring_view text)
{
    if (!out)
        return E_POINTER;
    *out = newBstr(text);
    return S_OK;
}

} // namespace fakedom

/*
 * Owns one COM VARIANT for its whole life. Every constructor first delegates to the default one,
 * so VariantInit has set VT_EMPTY before anything is written, and the destructor's VariantClear
 * frees any BSTR or interface that is held. All copies go through copyFrom, and a failed copy
 * leaves the holder empty rather than half-filled. toString converts through a temporary Variant,
 * so the BSTR made by the conversion is freed when that temporary dies.
 */
#include "qv4/nt/Variant.h"

#include "qv4/core/StringRef.h"
#include "qv4/nt/Bstr.h"

namespace qv4 {

// The delegated default constructor must run first, so the slot holds VT_EMPTY before the fields
// are set.
Variant::Variant(bool value) : Variant()
{
    m_value.vt = VT_BOOL;
    m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(uint32_t value) : Variant()
{
    m_value.vt = VT_UI4;
    m_value.ulVal = value;
}

Variant::Variant(const VARIANT& value) : Variant()
{
    copyFrom(value);
}

Variant Variant::fromInt32(int32_t value)
{
    Variant result;
    result.m_value.vt = VT_I4;
    result.m_value.lVal = value;
    return result;
}

Variant Variant::fromText(const StringRef& text)
{
    Variant result;
    result.m_value.vt = VT_BSTR;
    // detach moves ownership of the new BSTR into the VARIANT, and the destructor's VariantClear
    // frees it later.
    result.m_value.bstrVal = text.toBstr().detach();
    return result;
}

Variant::Variant(const Variant& other) : Variant()
{
    copyFrom(other.m_value);
}

Variant& Variant::operator=(const Variant& other)
{
    // Self-assignment must be skipped because VariantCopy clears the destination first, which here
    // is also the source.
    if (this != &other)
        copyFrom(other.m_value);
    return *this;
}

VARIANT* Variant::put()
{
    // Clearing first keeps whatever was held from leaking when a COM call overwrites the slot.
    VariantClear(&m_value);
    return &m_value;
}

void Variant::copyFrom(const VARIANT& value)
{
    // VariantCopy clears the destination first; a failed copy leaves VT_EMPTY.
    // It only reads its source; the platform header lacks the const.
    if (FAILED(VariantCopy(&m_value, const_cast<VARIANT*>(&value)))) {
        VariantClear(&m_value);
        VariantInit(&m_value);
    }
}

std::wstring Variant::toString() const
{
    if (m_value.vt == VT_BSTR)
        return bstrToWstring(m_value.bstrVal);
    Variant text;
    // text starts as VT_EMPTY, so the conversion writes a fresh BSTR there, and that BSTR is freed
    // when text goes out of scope.
    if (FAILED(VariantChangeType(text.get(), const_cast<VARIANT*>(&m_value), VARIANT_ALPHABOOL, VT_BSTR)))
        return {};
    return bstrToWstring(text.m_value.bstrVal);
}

bool Variant::derefInto(Variant& out) const
{
    // Any other type, or a by-reference variant with a null target, leaves out untouched and
    // returns false.
    if (m_value.vt != (VT_BYREF | VT_VARIANT) || !m_value.pvarVal)
        return false;
    out.copyFrom(*m_value.pvarVal);
    return true;
}

} // namespace qv4

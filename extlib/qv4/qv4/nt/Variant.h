#pragma once
// Owning holder of one COM VARIANT.
#include "qv4/core/StringRef.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>

namespace qv4 {

class Variant {
public:
    Variant() { VariantInit(&m_value); }
    // VT_BOOL holding VARIANT_TRUE or VARIANT_FALSE.
    explicit Variant(bool value);
    // VT_UI4.
    explicit Variant(uint32_t value);
    // A copy of a VARIANT someone else owns.
    explicit Variant(const VARIANT& value);
    // VT_I4, as collections take their indexes.
    static Variant fromInt32(int32_t value);
    // VT_BSTR holding the text (a null BSTR for no text).
    static Variant fromText(const StringRef& text);

    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    ~Variant() { VariantClear(&m_value); }

    const VARIANT& raw() const { return m_value; }
    VARIANT* get() { return &m_value; }
    VARTYPE type() const { return m_value.vt; }
    // Clears what is held and gives the slot for a COM out-parameter.
    VARIANT* put();

    // A VT_BSTR as its text; anything else converted as booleans read "True" and
    // "False"; empty when it cannot be converted.
    std::wstring toString() const;
    // For VT_BYREF|VT_VARIANT with a target: copies the target into out.
    bool derefInto(Variant& out) const;

private:
    void copyFrom(const VARIANT& value);

    VARIANT m_value;
};

} // namespace qv4

#pragma once
#include <mshtml.h>

#include <string>

#include "qv4/core/StringRef.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtHtmlElement.h"

// A page <select> paired with its select interface: either both are there or
// neither.
class SelectField {
public:
    SelectField() = default;
    explicit SelectField(const qv4::NtHtmlElement& element);

    const qv4::NtHtmlElement& element() const { return m_element; }
    explicit operator bool() const { return static_cast<bool>(m_select); }

    std::wstring value() const;
    HRESULT setValue(const qv4::StringRef& text) const;
    bool isEnabled() const;
    HRESULT setEnabled(bool enabled) const;

private:
    qv4::NtHtmlElement m_element;
    qv4::ComPtr<IHTMLSelectElement> m_select;
};

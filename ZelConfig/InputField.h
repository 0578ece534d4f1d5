#pragma once
#include <mshtml.h>

#include <string>

#include "qv4/core/StringRef.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtHtmlElement.h"

// A page <input> paired with its input interface: either both are there or
// neither (a missing element and an element of another kind look the same).
class InputField {
public:
    InputField() = default;
    explicit InputField(const qv4::NtHtmlElement& element);

    const qv4::NtHtmlElement& element() const { return m_element; }
    explicit operator bool() const { return static_cast<bool>(m_input); }

    std::wstring value() const;
    HRESULT setValue(const qv4::StringRef& text) const;
    std::wstring name() const;
    bool isChecked() const;
    HRESULT setChecked(bool checked) const;
    bool isReadOnly() const;
    HRESULT setReadOnly(bool readOnly) const;
    // A check box or a radio button: what it holds is its tick.
    bool isCheckable() const;
    // A field waiting for device data is locked: a check box or radio button
    // disabled (a browser lets the user tick a read-only one), any other
    // input read-only.
    bool isLocked() const;
    HRESULT setLocked(bool locked) const;

private:
    // Declared in this order so that the interface is released first.
    qv4::NtHtmlElement m_element;
    qv4::ComPtr<IHTMLInputElement> m_input;
};

// Empties the field (no text, no tick) and locks it until device data fills
// it; what it showed is kept aside (see KeptEdits.h).
void clearAndLockInputField(const InputField& field);

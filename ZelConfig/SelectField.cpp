/*
 * Wraps a <select> element together with its select interface. Each method checks the interface
 * first and returns empty, false or E_POINTER when it is absent.
 */
#include "ZelConfig/SelectField.h"

#include "qv4/nt/Bstr.h"

SelectField::SelectField(const qv4::NtHtmlElement& element) : m_element(element), m_select(element)
{
    // Dropping the element keeps the pair all or nothing, so element() is empty for anything that
    // is not a select.
    if (!m_select)
        m_element.reset();
}

std::wstring SelectField::value() const
{
    qv4::Bstr text;
    if (!m_select || FAILED(m_select->get_value(text.put())))
        return {};
    return text.toWString();
}

HRESULT SelectField::setValue(const qv4::StringRef& text) const
{
    if (!m_select)
        return E_POINTER;
    return m_select->put_value(text.toBstr().get());
}

bool SelectField::isEnabled() const
{
    // Starting at true makes a failed read count as disabled.
    VARIANT_BOOL disabled = VARIANT_TRUE;
    return m_select && SUCCEEDED(m_select->get_disabled(&disabled)) && disabled == VARIANT_FALSE;
}

HRESULT SelectField::setEnabled(bool enabled) const
{
    if (!m_select)
        return E_POINTER;
    return m_select->put_disabled(enabled ? VARIANT_FALSE : VARIANT_TRUE);
}

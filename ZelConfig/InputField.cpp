/*
 * Wraps a page element as an HTML input through its input interface. For a non-input, every getter
 * gives an empty or false result and every setter gives E_POINTER. Locking means disabled for
 * checkboxes and radios and read-only for other inputs. clearAndLockInputField relies on that
 * split.
 */
#include "ZelConfig/InputField.h"

#include "qv4/nt/Bstr.h"
#include "ZelConfig/KeptEdits.h"

InputField::InputField(const qv4::NtHtmlElement& element) : m_element(element), m_input(element)
{
    // The element is cleared too, so a non-input holds nothing at all.
    if (!m_input)
        m_element.reset();
}

std::wstring InputField::value() const
{
    qv4::Bstr text;
    if (!m_input || FAILED(m_input->get_value(text.put())))
        return {};
    return text.toWString();
}

HRESULT InputField::setValue(const qv4::StringRef& text) const
{
    if (!m_input)
        return E_POINTER;
    return m_input->put_value(text.toBstr().get());
}

std::wstring InputField::name() const
{
    qv4::Bstr text;
    if (!m_input || FAILED(m_input->get_name(text.put())))
        return {};
    return text.toWString();
}

bool InputField::isChecked() const
{
    VARIANT_BOOL checked = VARIANT_FALSE;
    return m_input && SUCCEEDED(m_input->get_checked(&checked)) && checked == VARIANT_TRUE;
}

HRESULT InputField::setChecked(bool checked) const
{
    if (!m_input)
        return E_POINTER;
    return m_input->put_checked(checked ? VARIANT_TRUE : VARIANT_FALSE);
}

bool InputField::isReadOnly() const
{
    VARIANT_BOOL readOnly = VARIANT_FALSE;
    return m_input && SUCCEEDED(m_input->get_readOnly(&readOnly)) && readOnly == VARIANT_TRUE;
}

HRESULT InputField::setReadOnly(bool readOnly) const
{
    if (!m_input)
        return E_POINTER;
    return m_input->put_readOnly(readOnly ? VARIANT_TRUE : VARIANT_FALSE);
}

bool InputField::isCheckable() const
{
    qv4::Bstr type;
    if (!m_input || FAILED(m_input->get_type(type.put())))
        return false;
    const std::wstring text = type.toWString();
    // Only these two types lock by being disabled; every other type locks by being read-only.
    return text == L"checkbox" || text == L"radio";
}

bool InputField::isLocked() const
{
    return isCheckable() ? m_element.isDisabled() : isReadOnly();
}

HRESULT InputField::setLocked(bool locked) const
{
    return isCheckable() ? m_element.setDisabled(locked) : setReadOnly(locked);
}

void clearAndLockInputField(const InputField& field)
{
    // keepEditAside runs first, while the field still holds the user's text.
    keepEditAside(field.element());
    if (field.isCheckable()) {
        field.setChecked(false);
    } else {
        // Read-only is lifted before the empty value is written, and setLocked sets it again right
        // after.
        field.setReadOnly(false);
        field.setValue(L"");
    }
    field.setLocked(true);
}

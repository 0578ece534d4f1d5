#include "ZelConfig/InputField.h"

#include "qv4/nt/Bstr.h"

InputField::InputField(const qv4::NtHtmlElement& element) : m_element(element), m_input(element)
{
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

void clearAndLockInputField(const InputField& field)
{
    field.setReadOnly(false);
    field.setValue(L"");
    field.setReadOnly(true);
}

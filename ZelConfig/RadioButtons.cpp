/*
 * Handles radio-button groups in a page through one search: findInput walks every <input> below
 * the container in document order and returns the first whose name matches and whose predicate
 * holds. setRadioValue and radioValue call it with a value test and a checked test.
 * forEachRadioButton calls it with a predicate that visits each match and always answers false, so
 * the search runs to the end.
 */
#include "ZelConfig/RadioButtons.h"

#include "ZelConfig/ElementCollection.h"
#include "ZelConfig/InputField.h"

namespace {

// The first <input> below the container with that name for which found
// holds; an empty pair when there is none.
InputField findInput(const qv4::NtHtmlElement& container, const std::wstring& name,
                     const std::function<bool(const InputField&)>& found)
{
    const qv4::ComPtr<IHTMLElementCollection> inputs = container.getElementsByTagName(L"input");
    long count = 0;
    // A missing collection or a failed length read counts as no input, and the caller gets an
    // empty field.
    if (!inputs || FAILED(inputs->get_length(&count)))
        return {};
    for (long i = 0; i < count; ++i) {
        const InputField input(collectionElementAt(inputs, static_cast<int>(i)));
        // Collection entries that do not give an input field are passed over.
        if (input && input.name() == name && found(input))
            return input;
    }
    return {};
}

void forEachInput(const qv4::NtHtmlElement& container, const std::wstring& name,
                  const std::function<void(const InputField&)>& each)
{
    findInput(container, name, [&each](const InputField& input) {
        each(input);
        // Answering false keeps findInput walking, so every named input is visited and its empty
        // result is dropped.
        return false;
    });
}

} // namespace

HRESULT setRadioValue(const qv4::NtHtmlElement& container, const qv4::StringRef& name, const qv4::StringRef& value)
{
    const std::wstring wanted = value.toWString();
    const InputField button =
        findInput(container, name.toWString(), [&](const InputField& input) { return input.value() == wanted; });
    // No input has that name and value, so S_FALSE tells the caller that nothing was checked.
    if (!button)
        return S_FALSE;
    return button.setChecked(true);
}

void forEachRadioButton(const qv4::NtHtmlElement& container, const qv4::StringRef& name,
                        const std::function<void(const qv4::NtHtmlElement&)>& each)
{
    forEachInput(container, name.toWString(), [&each](const InputField& button) { each(button.element()); });
}

std::wstring radioValue(const qv4::NtHtmlElement& container, const qv4::StringRef& name)
{
    const InputField button =
        findInput(container, name.toWString(), [](const InputField& input) { return input.isChecked(); });
    return button.value();
}

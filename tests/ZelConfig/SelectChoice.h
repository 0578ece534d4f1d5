#pragma once
// A select of the stand-in page, as a user works it.
#include <string>

#include "support/dom/Node.h"

// Chooses the option of that value, adding it when the select has none, so
// that a test can also offer a value the page never lists.
inline void chooseOption(fakedom::Node& select, const std::wstring& value)
{
    const auto options = select.options();
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i]->optionValue() == value) {
            select.selectIndex(static_cast<int>(i));
            return;
        }
    }
    auto option = fakedom::Node::makeElement(L"option");
    option->setAttribute(L"value", value);
    select.appendChild(option);
    select.selectIndex(static_cast<int>(options.size()));
}

// The value of the selected option; "(none)" when none is selected.
inline std::wstring selectedOptionValue(const fakedom::Node& select)
{
    const int selected = select.selectedIndex();
    return selected < 0 ? L"(none)" : select.options()[static_cast<size_t>(selected)]->optionValue();
}

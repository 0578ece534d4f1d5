#pragma once
// Radio-button groups below a container element, by name and value.
#include <functional>
#include <string>

#include "qv4/core/StringRef.h"
#include "qv4/nt/NtHtmlElement.h"

// Checks the first <input> below the container with exactly that name and
// value; S_FALSE, and nothing changed, when there is none.
HRESULT setRadioValue(const qv4::NtHtmlElement& container, const qv4::StringRef& name, const qv4::StringRef& value);
// Every <input> below the container with that name, in document order.
void forEachRadioButton(const qv4::NtHtmlElement& container, const qv4::StringRef& name,
                        const std::function<void(const qv4::NtHtmlElement&)>& each);
// The value of the first checked <input> below the container with that
// name; empty when none is checked.
std::wstring radioValue(const qv4::NtHtmlElement& container, const qv4::StringRef& name);

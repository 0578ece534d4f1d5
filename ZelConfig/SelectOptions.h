#pragma once
// Filling a page <select> with options and choosing one, for the selects the
// program builds itself. Each gives E_POINTER for an empty field.
#include <windows.h>

#include <cstdint>

#include "qv4/core/StringRef.h"
#include "ZelConfig/SelectField.h"

// Removes every option.
HRESULT clearSelectOptions(const SelectField& select);
// Adds an option at the end: the plain text escaped as its inner HTML, the
// value as its "value" attribute (also an empty one).
HRESULT appendSelectOption(const SelectField& select, const qv4::StringRef& text, const qv4::StringRef& value);
HRESULT setSelectedIndex(const SelectField& select, int32_t index);

#pragma once
#include <string>

#include "qv4/nt/NtHtmlElement.h"

// What the device pages show for a value not read from the device.
inline constexpr const wchar_t* kNoDataText = L"нет данных";

// Shows the value in the element and its parent (display "initial"), or,
// when show is false, writes "нет данных" into the element and hides the
// parent (display "none").
void showValueOrNoData(bool show, const qv4::NtHtmlElement& element, const std::wstring& value);

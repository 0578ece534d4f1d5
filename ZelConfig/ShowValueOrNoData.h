#pragma once
#include <string>

#include "qv4/nt/NtHtmlElement.h"

// Shows the value in the element and its parent (display "initial"), or,
// when show is false, writes "нет данных" into the element and hides the
// parent (display "none").
void showValueOrNoData(bool show, const qv4::NtHtmlElement& element, const std::wstring& value);

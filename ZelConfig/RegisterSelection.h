#pragma once
// Helpers of the alarm-rule editor's selectable inputs list.
#include <cstdint>

#include "qv4/core/StringRef.h"
#include "qv4/nt/NtHtmlElement.h"

// The first <div> below the container whose class attribute is not empty;
// null when there is none.
qv4::NtHtmlElement firstDivWithClass(const qv4::NtHtmlElement& container);

// The decimal number right after the first "reg" of a cell id ("ireg12_T"
// gives 12); 0xFFFF when there is no "reg" or no digit after it.
std::uint16_t registerKeyFromId(const qv4::StringRef& id);

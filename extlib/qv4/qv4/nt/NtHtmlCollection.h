#pragma once
// Lookups in a collection of page elements (document.all and the like).
// Both scan the whole collection in order on every call.
#include "qv4/core/StringRef.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtHtmlElement.h"

#include <mshtml.h>

#include <cstdint>

namespace qv4 {

// The n-th element (1 the first) whose id equals id exactly; null for fewer
// matches or n < 1. An empty id matches the elements without one.
NtHtmlElement findNthElementById(const ComPtr<IHTMLElementCollection>& elements, const StringRef& id, int32_t n);

// The same by tag name, compared without letter case ("html" finds "HTML").
NtHtmlElement findNthElementByTag(const ComPtr<IHTMLElementCollection>& elements, const StringRef& tagName, int32_t n);

} // namespace qv4

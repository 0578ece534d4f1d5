#pragma once
#include <mshtml.h>

#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtHtmlElement.h"

// The index-th element of a collection of page elements (from 0); null when
// there is none or the collection is null.
qv4::NtHtmlElement collectionElementAt(const qv4::ComPtr<IHTMLElementCollection>& collection, int index);

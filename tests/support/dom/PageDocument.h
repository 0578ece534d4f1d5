#pragma once
// The stand-in page as the library's document and elements (C++ binding of
// the COM interfaces, for the tests).
#include "qv4/nt/NtHtmlDocument.h"
#include "support/dom/Page.h"

namespace fakedom {

inline qv4::NtHtmlDocument documentOf(Page& page)
{
    return qv4::ComPtr<IHTMLDocument2>::adopt(static_cast<IHTMLDocument2*>(page.newComDocument()));
}

// The first element with that id, through the library's own lookup.
inline qv4::NtHtmlElement elementOf(Page& page, const wchar_t* id)
{
    return documentOf(page).getElementById(id, 1);
}

} // namespace fakedom

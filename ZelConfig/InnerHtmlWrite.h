#pragma once
// Writes a part of a page only when the program built other HTML for it than
// it wrote there last. The element's own innerHTML cannot tell: the browser
// gives back a normalised form (an added <tbody>, <br> for <br />, classes
// that the live updaters changed since), which never equals the built text,
// so comparing with it would rebuild the part on every refresh and could
// swallow a click on a link inside it.
#include <string>

#include "qv4/nt/NtHtmlElement.h"

// The mark is kept on the element itself, so it goes with the element when a
// page or a part of it is rebuilt. Nothing happens to a null element.
void setInnerHtmlWhenChanged(const qv4::NtHtmlElement& element, const std::wstring& html);

#pragma once
#include "qv4/core/StringRef.h"

#include <string>

namespace qv4 {

// Appends plain text to out as HTML: markup characters become entities, line
// feeds become line breaks, and runs of blanks stay visible (every other blank
// of a call is a no-break space, starting with the first). NULs are dropped.
void appendHtmlEscaped(std::wstring& out, const StringRef& text);

} // namespace qv4

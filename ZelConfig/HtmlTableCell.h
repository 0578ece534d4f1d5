#pragma once
#include <string>

#include "qv4/core/StringRef.h"

// Appends "<tag>" + the text escaped for HTML + "</tag>", or "<tag />" for an
// empty text.
void appendTableCell(std::wstring& out, const wchar_t* tag, const qv4::StringRef& text);

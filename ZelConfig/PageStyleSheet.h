#pragma once
#include "qv4/core/SPtr.h"
#include "qv4/core/StringRef.h"
#include "qv4/nt/NtWebBrowserBackend.h"

// Points the first style-sheet link in the page's head at file (the style
// sheet the configuration names); a page without one is left alone.
void setPageStyleSheet(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, const qv4::StringRef& file);

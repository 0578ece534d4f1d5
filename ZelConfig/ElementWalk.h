#pragma once
// Walks every element of the page shown (document.all, in document order)
// and hands those whose id begins with a prefix to a handler. The live-value
// updaters find their cells this way, by id alone, on every run.
#include <functional>
#include <string>

#include "qv4/core/SPtr.h"
#include "qv4/core/StringRef.h"
#include "qv4/nt/NtHtmlElement.h"
#include "qv4/nt/NtWebBrowserBackend.h"

// rest: the id after the prefix.
using ElementHandler = std::function<void(const qv4::NtHtmlElement& element, const std::wstring& rest)>;

// An empty prefix takes every element. Code units are compared exactly.
void forEachElementWithIdPrefix(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, const qv4::StringRef& prefix,
                                const ElementHandler& handler);
// The same over the elements below root alone; nothing for a null root.
void forEachElementWithIdPrefix(const qv4::NtHtmlElement& root, const qv4::StringRef& prefix,
                                const ElementHandler& handler);

#pragma once
// Walks every element of the page shown (document.all), in document order.
#include <functional>

#include "qv4/nt/NtHtmlElement.h"
#include "qv4/nt/NtWebBrowser.h"

void forEachPageElement(const qv4::NtWebBrowser& browser, const std::function<void(const qv4::NtHtmlElement&)>& visit);

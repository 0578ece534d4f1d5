#pragma once
// The stand-in's COM objects, made by the files of the C binding. Each
// function gives a new reference for the caller.
#if !defined(CINTERFACE) || !defined(CONST_VTABLE)
#error "define CINTERFACE and CONST_VTABLE before any include in the stand-in's COM files"
#endif
#include "support/dom/Node.h"
#include "support/dom/Page.h"

#include <windows.h>
#include <mshtml.h>

#include <memory>
#include <vector>

namespace fakedom {

// The same object for the same node while one lives.
IHTMLElement* comElement(const std::shared_ptr<Page>& page, Node& node);
IHTMLElementCollection* comCollection(const std::shared_ptr<Page>& page, const std::vector<Node*>& nodes);
IHTMLStyle* comStyle(const std::shared_ptr<Page>& page, Node& node);
IHTMLDocument2* comDocument(const std::shared_ptr<Page>& page);
IHTMLWindow2* comWindow(const std::shared_ptr<Page>& page);

// The record of an action on an element: the target is its id.
void recordOn(Page& page, const Node& node, std::wstring_view operation, std::wstring_view value = {});

} // namespace fakedom

#pragma once
// HTML text to nodes and back, for the stand-in page. It reads the markup our
// pages use (elements, attributes, text with character references, comments,
// script and style bodies) and closes what a browser closes by itself (<p>,
// <li>, <option>, table rows and cells); it does not validate.
#include "support/dom/Node.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fakedom {

// The nodes of a fragment, as inner HTML is parsed. Form state is taken from
// the attributes.
std::vector<std::shared_ptr<Node>> parseHtmlFragment(std::wstring_view html);

// A whole page: a document node that always holds <html> with <head> and <body>.
std::shared_ptr<Node> parseHtmlDocument(std::wstring_view html);

// Appends node as HTML: lower-case tags, attributes in double quotes.
void writeHtml(std::wstring& out, const Node& node);

bool isVoidElement(std::wstring_view tag);

} // namespace fakedom

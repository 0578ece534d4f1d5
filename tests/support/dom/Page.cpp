#include "support/dom/Page.h"

#include "support/dom/HtmlText.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fakedom {

namespace {

std::wstring utf8ToWide(const std::string& text)
{
    if (text.empty())
        return {};
    // The first call, with no buffer, returns the UTF-16 length needed; the second fills a string
    // of exactly that length.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    // A UTF-8 byte order mark decodes to U+FEFF at the front; removing it keeps it out of the
    // first text node.
    if (!wide.empty() && wide.front() == 0xFEFF)
        wide.erase(0, 1);
    return wide;
}

} // namespace

std::shared_ptr<Page> Page::fromHtml(std::wstring_view html, std::wstring_view url)
{
    auto page = std::make_shared<Page>();
    page->m_document = parseHtmlDocument(html);
    page->m_url = url;
    return page;
}

std::shared_ptr<Page> Page::fromFile(const std::wstring& path, std::wstring_view url)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file)
        return nullptr;
    std::ostringstream content;
    content << file.rdbuf();
    // Without a url, the file path itself becomes the page url.
    return fromHtml(utf8ToWide(content.str()), url.empty() ? std::wstring_view(path) : url);
}

Node* Page::html() const
{
    // Only direct children of the document are checked, so an html element nested deeper is not
    // found here.
    for (const auto& child : m_document->children()) {
        if (child->is(L"html"))
            return child.get();
    }
    return nullptr;
}

Node* Page::body() const
{
    const std::vector<Node*> bodies = m_document->descendants(L"body");
    return bodies.empty() ? nullptr : bodies.front();
}

Node* Page::elementById(std::wstring_view id) const
{
    const std::vector<Node*> found = elementsById(id);
    return found.empty() ? nullptr : found.front();
}

std::vector<Node*> Page::elementsById(std::wstring_view id) const
{
    std::vector<Node*> found;
    // The id is compared with exact case. An empty id matches every element without an id
    // attribute, because id() gives an empty string then.
    for (Node* element : elements()) {
        if (element->id() == id)
            found.push_back(element);
    }
    return found;
}

std::vector<Action> Page::actions(std::wstring_view operation) const
{
    std::vector<Action> found;
    for (const Action& action : m_actions) {
        if (action.operation == operation)
            found.push_back(action);
    }
    return found;
}

void Page::record(std::wstring_view target, std::wstring_view operation, std::wstring_view value)
{
    m_actions.push_back({std::wstring(target), std::wstring(operation), std::wstring(value)});
    if (onAction) {
        // The copy matters: a hook that records more can grow m_actions and leave a reference to
        // back() dangling.
        const Action action = m_actions.back(); // the hook may record more
        onAction(action);
    }
}

} // namespace fakedom

#pragma once
// The stand-in for a page shown in the browser: its node tree, the answers its
// window gives, and a record of what code did to it through COM. Tests build
// one from HTML text or a page file, hand its document to the code under test
// (PageDocument.h) and read the outcome here.
#include "support/dom/Node.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fakedom {

// One change or call made through COM. target is the element's id (empty for
// an element without one), "document" or "window".
struct Action {
    std::wstring target;
    std::wstring operation;  // the COM property or method, e.g. "className", "click"
    std::wstring value;
};

class Page : public std::enable_shared_from_this<Page> {
public:
    static std::shared_ptr<Page> fromHtml(std::wstring_view html, std::wstring_view url = L"about:blank");
    // A UTF-8 page file; null when it cannot be read.
    static std::shared_ptr<Page> fromFile(const std::wstring& path, std::wstring_view url = {});

    Node& document() const { return *m_document; }
    Node* html() const;
    Node* body() const;
    // The first element with that id in document order, or null.
    Node* elementById(std::wstring_view id) const;
    std::vector<Node*> elementsById(std::wstring_view id) const;
    std::vector<Node*> elements() const { return m_document->descendants(); }

    const std::wstring& url() const { return m_url; }
    void setUrl(std::wstring_view url) { m_url = url; }

    // What the page's window answers to confirm().
    bool confirmAnswer = true;

    // Everything done through COM, in order.
    const std::vector<Action>& actions() const { return m_actions; }
    void clearActions() { m_actions.clear(); }
    // The actions of one operation, e.g. "execScript" or "innerHTML".
    std::vector<Action> actions(std::wstring_view operation) const;
    void record(std::wstring_view target, std::wstring_view operation, std::wstring_view value = {});
    // Called with every action as it is recorded, so that a test can act at
    // that very moment of the code under test.
    std::function<void(const Action&)> onAction;

    // A new IHTMLDocument2 of this page, as void* so that this header stays
    // free of COM: the caller owns one reference.
    void* newComDocument();

private:
    std::shared_ptr<Node> m_document;
    std::wstring m_url;
    std::vector<Action> m_actions;
};

} // namespace fakedom

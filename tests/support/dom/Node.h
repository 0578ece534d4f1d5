#pragma once
// One node of the stand-in page: the document, an element, a text or a
// comment. Plain C++ with no COM, so both the tests and the COM objects of
// the stand-in can use it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakedom {

struct Attribute {
    std::wstring name;  // lower case
    std::wstring value;
};

class Node {
public:
    enum class Kind { Document, Element, Text, Comment };

    static std::shared_ptr<Node> makeDocument();
    static std::shared_ptr<Node> makeElement(std::wstring_view tag);
    static std::shared_ptr<Node> makeText(std::wstring_view text);
    static std::shared_ptr<Node> makeComment(std::wstring_view text);

    Kind kind() const { return m_kind; }
    bool isElement() const { return m_kind == Kind::Element; }
    bool is(std::wstring_view tag) const;
    // Lower case for elements; empty for other nodes.
    const std::wstring& tag() const { return m_tag; }
    // The text of a text or comment node.
    const std::wstring& text() const { return m_text; }
    void setText(std::wstring_view text) { m_text = text; }

    Node* parent() const { return m_parent; }
    const std::vector<std::shared_ptr<Node>>& children() const { return m_children; }
    std::shared_ptr<Node> self() const;
    size_t indexInParent() const;
    void appendChild(std::shared_ptr<Node> child);
    void insertChild(size_t index, std::shared_ptr<Node> child);
    // Inserts many at once, as a browser inserts parsed HTML: at any count
    // the siblings after them move once.
    void insertChildren(size_t index, std::vector<std::shared_ptr<Node>> children);
    std::shared_ptr<Node> removeChild(size_t index);
    void removeChildren();
    // Removes every child and gives them, in order.
    std::vector<std::shared_ptr<Node>> takeChildren();
    void replaceChildren(std::vector<std::shared_ptr<Node>> children);
    // Replaces this node in its parent by nodes; false without a parent.
    bool replaceWith(std::vector<std::shared_ptr<Node>> nodes);

    // Attribute names are compared without letter case.
    const std::vector<Attribute>& attributes() const { return m_attributes; }
    std::optional<std::wstring> attribute(std::wstring_view name) const;
    bool hasAttribute(std::wstring_view name) const { return attribute(name).has_value(); }
    void setAttribute(std::wstring_view name, std::wstring_view value);
    bool removeAttribute(std::wstring_view name);
    void setFlag(std::wstring_view name, bool on);

    std::wstring id() const { return attribute(L"id").value_or(L""); }
    std::wstring className() const { return attribute(L"class").value_or(L""); }
    std::wstring styleText() const { return attribute(L"style").value_or(L""); }

    // Elements below this node in document order, this node excluded; all of
    // them for "*" or an empty tag.
    std::vector<Node*> descendants(std::wstring_view tag = {}) const;

    std::wstring innerText() const;
    std::wstring innerHtml() const;
    std::wstring outerHtml() const;

    // Form state. An <input> keeps its value and checked state apart from its
    // attributes, as a browser does; an <option> its selectedness.
    const std::wstring& value() const { return m_value; }
    void setValue(std::wstring_view value) { m_value = value; }
    bool checked() const { return m_checked; }
    void setChecked(bool checked);
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    // For an <option>: its value attribute, else its text.
    std::wstring optionValue() const;
    // For a <select>: its options and the selected one (-1 none).
    std::vector<Node*> options() const;
    int selectedIndex() const;
    void selectIndex(int index);
    // Takes the form state from the attributes, as a page load does.
    void resetFormState();

    // The COM object standing for this node while one lives (stand-in only).
    void* comObject = nullptr;

private:
    Node(Kind kind, std::wstring_view tag, std::wstring_view text);

    Kind m_kind;
    std::wstring m_tag;
    std::wstring m_text;
    Node* m_parent = nullptr;
    std::weak_ptr<Node> m_self;
    std::vector<std::shared_ptr<Node>> m_children;
    std::vector<Attribute> m_attributes;
    std::wstring m_value;
    bool m_checked = false;
    bool m_selected = false;
};

// Lower-cases ASCII letters.
std::wstring asciiLower(std::wstring_view text);
bool equalsNoCase(std::wstring_view a, std::wstring_view b);

} // namespace fakedom

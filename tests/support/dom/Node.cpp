/*
 * Holds a tree of page nodes: each parent owns its children through shared_ptr, each child points
 * back to its parent with a raw pointer, and each node keeps a weak pointer to itself that the
 * make functions fill in. Attributes are stored with lower-cased names in insertion order. Form
 * state (value, checked, selected) lives in separate fields. resetFormState copies that state from
 * the attributes, and later setters change only the fields. Serialising and parsing go through the
 * HtmlText functions.
 */
#include "support/dom/Node.h"

#include "support/dom/HtmlText.h"

#include <algorithm>
#include <iterator>

namespace fakedom {

std::wstring asciiLower(std::wstring_view text)
{
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        // Only A to Z are folded, so comparisons of other letters stay case-sensitive.
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return lower;
}

bool equalsNoCase(std::wstring_view a, std::wstring_view b)
{
    // Comparing sizes first avoids building two lower-case copies when the lengths already differ.
    return a.size() == b.size() && asciiLower(a) == asciiLower(b);
}

Node::Node(Kind kind, std::wstring_view tag, std::wstring_view text)
    : m_kind(kind), m_tag(asciiLower(tag)), m_text(text)
{
}

std::shared_ptr<Node> Node::makeDocument()
{
    std::shared_ptr<Node> node(new Node(Kind::Document, {}, {}));
    // self() can only lock the weak pointer set here, so a node built any other way would return
    // null from it and from replaceWith's keepAlive.
    node->m_self = node;
    return node;
}

std::shared_ptr<Node> Node::makeElement(std::wstring_view tag)
{
    std::shared_ptr<Node> node(new Node(Kind::Element, tag, {}));
    node->m_self = node;
    return node;
}

std::shared_ptr<Node> Node::makeText(std::wstring_view text)
{
    std::shared_ptr<Node> node(new Node(Kind::Text, {}, text));
    node->m_self = node;
    return node;
}

std::shared_ptr<Node> Node::makeComment(std::wstring_view text)
{
    std::shared_ptr<Node> node(new Node(Kind::Comment, {}, text));
    node->m_self = node;
    return node;
}

bool Node::is(std::wstring_view tag) const
{
    return isElement() && m_tag == tag;
}

std::shared_ptr<Node> Node::self() const
{
    return m_self.lock();
}

size_t Node::indexInParent() const
{
    // This requires a parent and finds the node by a linear scan of its siblings.
    const auto& siblings = m_parent->m_children;
    return static_cast<size_t>(std::find_if(siblings.begin(), siblings.end(),
                                            [this](const auto& sibling) { return sibling.get() == this; }) -
                               siblings.begin());
}

void Node::appendChild(std::shared_ptr<Node> child)
{
    insertChild(m_children.size(), std::move(child));
}

void Node::insertChild(size_t index, std::shared_ptr<Node> child)
{
    // A child that already has a parent is detached first, so a node is never listed under two
    // parents. The index is applied to the list as it stands after that removal.
    if (child->m_parent)
        child->m_parent->removeChild(child->indexInParent());
    child->m_parent = this;
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
}

void Node::insertChildren(size_t index, std::vector<std::shared_ptr<Node>> children)
{
    for (const auto& child : children) {
        if (child->m_parent)
            child->m_parent->removeChild(child->indexInParent());
        child->m_parent = this;
    }
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index),
                      std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
}

std::shared_ptr<Node> Node::removeChild(size_t index)
{
    // The copy keeps the child alive after erase drops the list's reference, and it is handed back
    // to the caller.
    std::shared_ptr<Node> child = m_children[index];
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
    child->m_parent = nullptr;
    return child;
}

std::vector<std::shared_ptr<Node>> Node::takeChildren()
{
    std::vector<std::shared_ptr<Node>> children = std::move(m_children);
    // The moved-from vector is cleared so it is reliably empty afterwards.
    m_children.clear();
    for (const auto& child : children)
        child->m_parent = nullptr;
    return children;
}

void Node::removeChildren()
{
    while (!m_children.empty())
        removeChild(m_children.size() - 1);
}

void Node::replaceChildren(std::vector<std::shared_ptr<Node>> children)
{
    removeChildren();
    for (auto& child : children)
        appendChild(std::move(child));
}

bool Node::replaceWith(std::vector<std::shared_ptr<Node>> nodes)
{
    Node* parent = m_parent;
    if (!parent)
        return false;
    // The parent's entry may be the last owner of this node; keepAlive holds it until the function
    // returns, after removeChild drops that entry.
    const std::shared_ptr<Node> keepAlive = self();
    const size_t index = indexInParent();
    parent->removeChild(index);
    parent->insertChildren(index, std::move(nodes));
    return true;
}

std::optional<std::wstring> Node::attribute(std::wstring_view name) const
{
    const std::wstring lower = asciiLower(name);
    for (const Attribute& attribute : m_attributes) {
        // Stored names are already lower case, so lower-casing the query makes the lookup
        // case-insensitive.
        if (attribute.name == lower)
            return attribute.value;
    }
    return std::nullopt;
}

void Node::setAttribute(std::wstring_view name, std::wstring_view value)
{
    const std::wstring lower = asciiLower(name);
    for (Attribute& attribute : m_attributes) {
        if (attribute.name == lower) {
            // Replacing a value keeps the attribute in its original position.
            attribute.value = value;
            return;
        }
    }
    m_attributes.push_back({lower, std::wstring(value)});
}

bool Node::removeAttribute(std::wstring_view name)
{
    const std::wstring lower = asciiLower(name);
    return std::erase_if(m_attributes, [&](const Attribute& attribute) { return attribute.name == lower; }) > 0;
}

void Node::setFlag(std::wstring_view name, bool on)
{
    if (on) {
        // Turning a flag on keeps any value it already has. A new flag gets an empty value, which
        // writeHtml prints as a bare name.
        if (!hasAttribute(name))
            setAttribute(name, {});
    } else {
        removeAttribute(name);
    }
}

std::vector<Node*> Node::descendants(std::wstring_view tag) const
{
    const std::wstring wanted = asciiLower(tag);
    // An empty tag or "*" matches every element. Results come in document order, with each parent
    // before its descendants, and non-element nodes are skipped.
    const bool any = wanted.empty() || wanted == L"*";
    std::vector<Node*> found;
    for (const auto& child : m_children) {
        if (!child->isElement())
            continue;
        if (any || child->m_tag == wanted)
            found.push_back(child.get());
        const std::vector<Node*> below = child->descendants(wanted);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

std::wstring Node::innerText() const
{
    if (m_kind == Kind::Text)
        return m_text;
    // A <br> counts as a CRLF line break, while script, style and comment content is left out.
    if (is(L"br"))
        return L"\r\n";
    if (is(L"script") || is(L"style") || m_kind == Kind::Comment)
        return {};
    std::wstring text;
    for (const auto& child : m_children)
        text += child->innerText();
    return text;
}

std::wstring Node::innerHtml() const
{
    std::wstring html;
    for (const auto& child : m_children)
        writeHtml(html, *child);
    return html;
}

std::wstring Node::outerHtml() const
{
    std::wstring html;
    writeHtml(html, *this);
    return html;
}

void Node::setChecked(bool checked)
{
    m_checked = checked;
    if (!checked || !is(L"input") || !equalsNoCase(attribute(L"type").value_or(L""), L"radio"))
        return;
    // Checking a radio button clears the others of its group.
    const Node* root = this;
    // The group is searched from the root of whatever tree holds the node, whether attached or
    // not. Radios with no name share the empty name, so they form one group too.
    while (root->m_parent)
        root = root->m_parent;
    const std::wstring name = attribute(L"name").value_or(L"");
    for (Node* other : root->descendants(L"input")) {
        if (other != this && other->attribute(L"name").value_or(L"") == name &&
            equalsNoCase(other->attribute(L"type").value_or(L""), L"radio"))
            other->m_checked = false;
    }
}

std::wstring Node::optionValue() const
{
    // A value attribute wins even when it is empty; only when it is absent is the text used.
    if (const auto value = attribute(L"value"))
        return *value;
    return innerText();
}

std::vector<Node*> Node::options() const
{
    // Options inside an optgroup are included, so indexes run over the whole list.
    return descendants(L"option");
}

int Node::selectedIndex() const
{
    const std::vector<Node*> all = options();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->m_selected)
            return static_cast<int>(i);
    }
    return -1;
}

void Node::selectIndex(int index)
{
    const std::vector<Node*> all = options();
    // An index outside the list, such as -1, deselects every option.
    for (size_t i = 0; i < all.size(); ++i)
        all[i]->m_selected = static_cast<int>(i) == index;
}

void Node::resetFormState()
{
    if (is(L"input")) {
        m_value = attribute(L"value").value_or(L"");
        // The value and checked state come from the attributes only here; setChecked and the other
        // setters leave the attributes alone.
        m_checked = hasAttribute(L"checked");
    } else if (is(L"option")) {
        m_selected = hasAttribute(L"selected");
    } else if (is(L"select")) {
        for (const auto& child : m_children)
            child->resetFormState();
        // A drop-down list always shows an option: the first unless one is marked.
        if (selectedIndex() < 0 && !options().empty())
            selectIndex(0);
        // The select returns here because its children were already reset above, and resetting
        // them again would undo the default selection.
        return;
    }
    for (const auto& child : m_children)
        child->resetFormState();
}

} // namespace fakedom

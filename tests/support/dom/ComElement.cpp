#define CINTERFACE
#define CONST_VTABLE
#include "support/dom/ComBase.h"
#include "support/dom/ComObjects.h"
#include "support/dom/HtmlText.h"

#include <mshtml.h>

namespace fakedom {

namespace {

// Declared by the platform headers but not defined in their import libraries.
const IID kIidHtmlElement3 = {0x3050f673, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};

class ElementObject : public ComObject {
public:
    ElementObject(std::shared_ptr<Page> page, Node& node);
    // Clearing the registration keeps comElement from handing out this object after it is deleted.
    ~ElementObject() override { m_node->comObject = nullptr; }

    IHTMLElement* element() { return &m_element.iface; }
    Page& page() { return *m_page; }
    const std::shared_ptr<Page>& sharedPage() { return m_page; }
    Node& node() { return *m_node; }
    void record(std::wstring_view operation, std::wstring_view value = {}) { recordOn(*m_page, *m_node, operation, value); }

    // New nodes parsed from HTML, for this element's page.
    static std::vector<std::shared_ptr<Node>> parse(BSTR html) { return parseHtmlFragment(textOf(html)); }

private:
    void* findInterface(REFIID iid) override;

    // There is one face per interface, and all seven share the object's single reference count, so
    // a reference taken through any face keeps every face alive.
    Face<IHTMLElement> m_element;
    Face<IHTMLElement2> m_element2;
    Face<IHTMLElement3> m_element3;
    Face<IHTMLInputElement> m_input;
    Face<IHTMLSelectElement> m_select;
    Face<IHTMLOptionElement> m_option;
    Face<IHTMLBodyElement> m_body;
    std::shared_ptr<Page> m_page;
    std::shared_ptr<Node> m_node;
};

// Works for any of the faces, because every Face puts the owner right after the interface's vtable
// pointer.
template <class Interface>
ElementObject* self(Interface* face)
{
    return objectOf<ElementObject>(face);
}

// A null node, or a parent that is not an element, gives S_OK with a null out.
HRESULT writeElement(IHTMLElement** out, const std::shared_ptr<Page>& page, Node* node)
{
    if (!out)
        return E_POINTER;
    *out = node && node->isElement() ? comElement(page, *node) : nullptr;
    return S_OK;
}

// Takes over the reference the caller just created. With no out, that reference is released at
// once, so the new object is freed instead of being left behind.
HRESULT writeDispatch(IDispatch** out, IUnknown* object)
{
    if (!out) {
        if (object)
            object->lpVtbl->Release(object);
        return E_POINTER;
    }
    *out = reinterpret_cast<IDispatch*>(object);
    return S_OK;
}

HRESULT writeBool(VARIANT_BOOL* out, bool value)
{
    if (!out)
        return E_POINTER;
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// These six names read back as VT_BOOL, and a VT_BOOL written to one of them sets a flag instead
// of text.
bool isBooleanAttribute(std::wstring_view name)
{
    return name == L"checked" || name == L"disabled" || name == L"readonly" || name == L"selected" ||
           name == L"multiple" || name == L"hidden";
}

// Lowered so lookups ignore case. "className" becomes "class", the attribute the class name is
// kept under.
std::wstring attributeName(BSTR name)
{
    const std::wstring lower = asciiLower(textOf(name));
    return lower == L"classname" ? L"class" : lower;
}

// An input's checked state and an option's selected state are read live. Every other boolean name
// is true when the attribute is present.
bool booleanState(Node& node, std::wstring_view name)
{
    if (name == L"checked" && node.is(L"input"))
        return node.checked();
    if (name == L"selected" && node.is(L"option"))
        return node.selected();
    return node.hasAttribute(name);
}

// IHTMLElement

HRESULT STDMETHODCALLTYPE setAttribute(IHTMLElement* face, BSTR name, VARIANT value, LONG)
{
    ElementObject* element = self(face);
    const std::wstring attribute = attributeName(name);
    const std::wstring text = variantText(value);
    // Only a VT_BOOL value on a boolean name goes through setFlag. Any other value, including the
    // text "false", is stored as the attribute's text.
    if (isBooleanAttribute(attribute) && value.vt == VT_BOOL)
        element->node().setFlag(attribute, value.boolVal != VARIANT_FALSE);
    else
        element->node().setAttribute(attribute, text);
    // Recorded as name=text. For example, a VT_BOOL true written to disabled records
    // "disabled=true".
    element->record(L"setAttribute", attribute + L'=' + text);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getAttribute(IHTMLElement* face, BSTR name, LONG, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    VariantInit(value);
    Node& node = self(face)->node();
    const std::wstring attribute = attributeName(name);
    // Boolean names always answer VT_BOOL, even when absent, in which case the value is false.
    if (isBooleanAttribute(attribute)) {
        value->vt = VT_BOOL;
        value->boolVal = booleanState(node, attribute) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // An input's value comes from its live value, not from the value attribute, so changes made
    // through putInputValue show here.
    if (attribute == L"value" && node.is(L"input")) {
        value->vt = VT_BSTR;
        value->bstrVal = newBstr(node.value());
        return S_OK;
    }
    const std::optional<std::wstring> text = node.attribute(attribute);
    // An absent attribute answers VT_NULL, not an empty string.
    if (!text) {
        value->vt = VT_NULL;
        return S_OK;
    }
    value->vt = VT_BSTR;
    value->bstrVal = newBstr(*text);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE removeAttribute(IHTMLElement* face, BSTR name, LONG, VARIANT_BOOL* success)
{
    ElementObject* element = self(face);
    const std::wstring attribute = attributeName(name);
    const bool removed = element->node().removeAttribute(attribute);
    // Recorded whether or not anything was removed; success tells the caller which it was.
    element->record(L"removeAttribute", attribute);
    if (success)
        *success = removed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE putClassName(IHTMLElement* face, BSTR text)
{
    ElementObject* element = self(face);
    element->node().setAttribute(L"class", textOf(text));
    element->record(L"className", textOf(text));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getClassName(IHTMLElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().className());
}

HRESULT STDMETHODCALLTYPE putId(IHTMLElement* face, BSTR text)
{
    ElementObject* element = self(face);
    // Recording before the change files it under the element's old id. Swapping these two lines
    // would file it under the new one.
    element->record(L"id", textOf(text));
    element->node().setAttribute(L"id", textOf(text));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getId(IHTMLElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().id());
}

HRESULT STDMETHODCALLTYPE getTagName(IHTMLElement* face, BSTR* out)
{
    // The engine reports tag names in capitals.
    std::wstring tag = self(face)->node().tag();
    // Only ASCII letters are raised. For example, "input" becomes "INPUT".
    for (wchar_t& c : tag) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return writeText(out, tag);
}

HRESULT STDMETHODCALLTYPE getParentElement(IHTMLElement* face, IHTMLElement** out)
{
    ElementObject* element = self(face);
    return writeElement(out, element->sharedPage(), element->node().parent());
}

// A new style object is made on each call, tied to this node and page.
HRESULT STDMETHODCALLTYPE getStyle(IHTMLElement* face, IHTMLStyle** out)
{
    if (!out)
        return E_POINTER;
    ElementObject* element = self(face);
    *out = comStyle(element->sharedPage(), element->node());
    return S_OK;
}

// A new document object is made on each call, over this element's page.
HRESULT STDMETHODCALLTYPE getDocument(IHTMLElement* face, IDispatch** out)
{
    return writeDispatch(out, reinterpret_cast<IUnknown*>(comDocument(self(face)->sharedPage())));
}

HRESULT STDMETHODCALLTYPE scrollIntoView(IHTMLElement* face, VARIANT alignToTop)
{
    self(face)->record(L"scrollIntoView", variantText(alignToTop));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE click(IHTMLElement* face)
{
    self(face)->record(L"click");
    return S_OK;
}

// The HTML is parsed into new nodes before they replace all of this element's children.
HRESULT STDMETHODCALLTYPE putInnerHtml(IHTMLElement* face, BSTR html)
{
    ElementObject* element = self(face);
    element->node().replaceChildren(ElementObject::parse(html));
    element->record(L"innerHTML", textOf(html));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getInnerHtml(IHTMLElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().innerHtml());
}

HRESULT STDMETHODCALLTYPE putInnerText(IHTMLElement* face, BSTR text)
{
    ElementObject* element = self(face);
    element->node().removeChildren();
    // Empty text leaves the element with no children at all, instead of one empty text node.
    if (!textOf(text).empty())
        element->node().appendChild(Node::makeText(textOf(text)));
    element->record(L"innerText", textOf(text));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getInnerText(IHTMLElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().innerText());
}

HRESULT STDMETHODCALLTYPE putOuterHtml(IHTMLElement* face, BSTR html)
{
    ElementObject* element = self(face);
    // Recorded before the replacement, so a failed replaceWith, returned as E_FAIL, still appears
    // in the record.
    element->record(L"outerHTML", textOf(html));
    return element->node().replaceWith(ElementObject::parse(html)) ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE getOuterHtml(IHTMLElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().outerHtml());
}

HRESULT STDMETHODCALLTYPE putOuterText(IHTMLElement* face, BSTR text)
{
    ElementObject* element = self(face);
    element->record(L"outerText", textOf(text));
    return element->node().replaceWith({Node::makeText(textOf(text))}) ? S_OK : E_FAIL;
}

// Answers the same text as getInnerText.
HRESULT STDMETHODCALLTYPE getOuterText(IHTMLElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().innerText());
}

// The place names are matched without regard to case. beforeBegin and afterEnd insert into the
// parent, at the element's position or one after it; for example, an element at index 2 with
// afterEnd inserts at 3. afterBegin inserts at 0 and beforeEnd at the end of this element's own
// children. An element with no parent gives E_FAIL, and an unknown place gives E_INVALIDARG
// without inserting.
HRESULT insertAdjacent(ElementObject* element, BSTR where, std::vector<std::shared_ptr<Node>> nodes)
{
    Node& node = element->node();
    const std::wstring place = textOf(where);
    size_t index = 0;
    Node* parent = &node;
    if (equalsNoCase(place, L"beforeBegin") || equalsNoCase(place, L"afterEnd")) {
        parent = node.parent();
        if (!parent)
            return E_FAIL;
        index = node.indexInParent() + (equalsNoCase(place, L"afterEnd") ? 1 : 0);
    } else if (equalsNoCase(place, L"beforeEnd")) {
        index = node.children().size();
    } else if (!equalsNoCase(place, L"afterBegin")) {
        return E_INVALIDARG;
    }
    parent->insertChildren(index, std::move(nodes));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE insertAdjacentHtml(IHTMLElement* face, BSTR where, BSTR html)
{
    ElementObject* element = self(face);
    // The where:html pair is recorded before parsing and insertion, so calls that fail still
    // appear in the record.
    element->record(L"insertAdjacentHTML", textOf(where) + L':' + textOf(html));
    return insertAdjacent(element, where, ElementObject::parse(html));
}

HRESULT STDMETHODCALLTYPE insertAdjacentText(IHTMLElement* face, BSTR where, BSTR text)
{
    ElementObject* element = self(face);
    element->record(L"insertAdjacentText", textOf(where) + L':' + textOf(text));
    return insertAdjacent(element, where, {Node::makeText(textOf(text))});
}

HRESULT STDMETHODCALLTYPE getChildren(IHTMLElement* face, IDispatch** out)
{
    ElementObject* element = self(face);
    std::vector<Node*> children;
    // Only element children go in; text nodes are skipped. The collection is a snapshot taken now.
    for (const auto& child : element->node().children()) {
        if (child->isElement())
            children.push_back(child.get());
    }
    return writeDispatch(out, reinterpret_cast<IUnknown*>(comCollection(element->sharedPage(), children)));
}

// A snapshot of every descendant, as descendants() lists them.
HRESULT STDMETHODCALLTYPE getAll(IHTMLElement* face, IDispatch** out)
{
    ElementObject* element = self(face);
    return writeDispatch(out, reinterpret_cast<IUnknown*>(
                                  comCollection(element->sharedPage(), element->node().descendants())));
}

// The IHTMLElement slots not set here answer E_NOTIMPL.
const IHTMLElementVtbl* elementVtbl()
{
    static const IHTMLElementVtbl vtbl = [] {
        auto v = stubVtbl<IHTMLElement, IHTMLElementVtbl>();
        v.setAttribute = &setAttribute;
        v.getAttribute = &getAttribute;
        v.removeAttribute = &removeAttribute;
        v.put_className = &putClassName;
        v.get_className = &getClassName;
        v.put_id = &putId;
        v.get_id = &getId;
        v.get_tagName = &getTagName;
        v.get_parentElement = &getParentElement;
        v.get_style = &getStyle;
        v.get_document = &getDocument;
        v.scrollIntoView = &scrollIntoView;
        v.click = &click;
        v.put_innerHTML = &putInnerHtml;
        v.get_innerHTML = &getInnerHtml;
        v.put_innerText = &putInnerText;
        v.get_innerText = &getInnerText;
        v.put_outerHTML = &putOuterHtml;
        v.get_outerHTML = &getOuterHtml;
        v.put_outerText = &putOuterText;
        v.get_outerText = &getOuterText;
        v.insertAdjacentHTML = &insertAdjacentHtml;
        v.insertAdjacentText = &insertAdjacentText;
        v.get_children = &getChildren;
        v.get_all = &getAll;
        return v;
    }();
    return &vtbl;
}

// IHTMLElement2

HRESULT STDMETHODCALLTYPE getElementsByTagName(IHTMLElement2* face, BSTR tag, IHTMLElementCollection** out)
{
    if (!out)
        return E_POINTER;
    ElementObject* element = self(face);
    *out = comCollection(element->sharedPage(), element->node().descendants(textOf(tag)));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE focus(IHTMLElement2* face)
{
    // No focus changes; the call is only recorded.
    self(face)->record(L"focus");
    return S_OK;
}

const IHTMLElement2Vtbl* element2Vtbl()
{
    static const IHTMLElement2Vtbl vtbl = [] {
        auto v = stubVtbl<IHTMLElement2, IHTMLElement2Vtbl>();
        v.getElementsByTagName = &getElementsByTagName;
        v.focus = &focus;
        return v;
    }();
    return &vtbl;
}

// IHTMLElement3, and the disabled state shared with the form elements.

HRESULT putDisabled(ElementObject* element, VARIANT_BOOL disabled)
{
    element->node().setFlag(L"disabled", disabled != VARIANT_FALSE);
    element->record(L"disabled", disabled != VARIANT_FALSE ? L"true" : L"false");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE putDisabled3(IHTMLElement3* face, VARIANT_BOOL disabled)
{
    return putDisabled(self(face), disabled);
}

HRESULT STDMETHODCALLTYPE getDisabled3(IHTMLElement3* face, VARIANT_BOOL* out)
{
    // Read as the presence of the disabled attribute.
    return writeBool(out, self(face)->node().hasAttribute(L"disabled"));
}

const IHTMLElement3Vtbl* element3Vtbl()
{
    static const IHTMLElement3Vtbl vtbl = [] {
        auto v = stubVtbl<IHTMLElement3, IHTMLElement3Vtbl>();
        v.put_disabled = &putDisabled3;
        v.get_disabled = &getDisabled3;
        return v;
    }();
    return &vtbl;
}

// IHTMLInputElement

HRESULT STDMETHODCALLTYPE getInputType(IHTMLInputElement* face, BSTR* out)
{
    // A missing type answers "text", and any stored type is lowered.
    return writeText(out, asciiLower(self(face)->node().attribute(L"type").value_or(L"text")));
}

HRESULT STDMETHODCALLTYPE putInputValue(IHTMLInputElement* face, BSTR value)
{
    ElementObject* element = self(face);
    // Sets the live value, which getAttribute also reads for inputs, rather than the value
    // attribute.
    element->node().setValue(textOf(value));
    element->record(L"value", textOf(value));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getInputValue(IHTMLInputElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().value());
}

HRESULT STDMETHODCALLTYPE putInputName(IHTMLInputElement* face, BSTR name)
{
    ElementObject* element = self(face);
    element->node().setAttribute(L"name", textOf(name));
    element->record(L"name", textOf(name));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getInputName(IHTMLInputElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().attribute(L"name").value_or(L""));
}

HRESULT STDMETHODCALLTYPE putInputDisabled(IHTMLInputElement* face, VARIANT_BOOL disabled)
{
    return putDisabled(self(face), disabled);
}

HRESULT STDMETHODCALLTYPE getInputDisabled(IHTMLInputElement* face, VARIANT_BOOL* out)
{
    return writeBool(out, self(face)->node().hasAttribute(L"disabled"));
}

HRESULT STDMETHODCALLTYPE putReadOnly(IHTMLInputElement* face, VARIANT_BOOL readOnly)
{
    ElementObject* element = self(face);
    element->node().setFlag(L"readonly", readOnly != VARIANT_FALSE);
    // The record name is "readOnly", while the flag is stored as "readonly".
    element->record(L"readOnly", readOnly != VARIANT_FALSE ? L"true" : L"false");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getReadOnly(IHTMLInputElement* face, VARIANT_BOOL* out)
{
    return writeBool(out, self(face)->node().hasAttribute(L"readonly"));
}

HRESULT STDMETHODCALLTYPE putChecked(IHTMLInputElement* face, VARIANT_BOOL checked)
{
    ElementObject* element = self(face);
    // Sets the live checked state, which booleanState reads for inputs.
    element->node().setChecked(checked != VARIANT_FALSE);
    element->record(L"checked", checked != VARIANT_FALSE ? L"true" : L"false");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getChecked(IHTMLInputElement* face, VARIANT_BOOL* out)
{
    return writeBool(out, self(face)->node().checked());
}

const IHTMLInputElementVtbl* inputVtbl()
{
    static const IHTMLInputElementVtbl vtbl = [] {
        auto v = stubVtbl<IHTMLInputElement, IHTMLInputElementVtbl>();
        v.get_type = &getInputType;
        v.put_value = &putInputValue;
        v.get_value = &getInputValue;
        v.put_name = &putInputName;
        v.get_name = &getInputName;
        v.put_disabled = &putInputDisabled;
        v.get_disabled = &getInputDisabled;
        v.put_readOnly = &putReadOnly;
        v.get_readOnly = &getReadOnly;
        v.put_checked = &putChecked;
        v.get_checked = &getChecked;
        return v;
    }();
    return &vtbl;
}

// IHTMLSelectElement

HRESULT STDMETHODCALLTYPE putSelectedIndex(IHTMLSelectElement* face, LONG index)
{
    ElementObject* element = self(face);
    element->node().selectIndex(index);
    // The index is recorded in decimal; for example, -1 records "-1".
    element->record(L"selectedIndex", std::to_wstring(index));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getSelectedIndex(IHTMLSelectElement* face, LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = self(face)->node().selectedIndex();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getSelectType(IHTMLSelectElement* face, BSTR* out)
{
    // The answer depends only on whether a multiple attribute is present.
    return writeText(out, self(face)->node().hasAttribute(L"multiple") ? L"select-multiple" : L"select-one");
}

HRESULT STDMETHODCALLTYPE putSelectValue(IHTMLSelectElement* face, BSTR value)
{
    ElementObject* element = self(face);
    Node& select = element->node();
    const std::vector<Node*> options = select.options();
    int index = -1;
    // The first option with an equal value wins. For options valued "a", "b", "b", the value "b"
    // selects index 1.
    for (size_t i = 0; i < options.size() && index < 0; ++i) {
        if (options[i]->optionValue() == textOf(value))
            index = static_cast<int>(i);
    }
    // A value no option has leaves nothing selected.
    select.selectIndex(index);
    element->record(L"value", textOf(value));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getSelectValue(IHTMLSelectElement* face, BSTR* out)
{
    const Node& select = self(face)->node();
    const int index = select.selectedIndex();
    // -1 gives empty text; otherwise the text is that option's value.
    return writeText(out, index < 0 ? std::wstring() : select.options()[static_cast<size_t>(index)]->optionValue());
}

HRESULT STDMETHODCALLTYPE putSelectDisabled(IHTMLSelectElement* face, VARIANT_BOOL disabled)
{
    return putDisabled(self(face), disabled);
}

HRESULT STDMETHODCALLTYPE getSelectDisabled(IHTMLSelectElement* face, VARIANT_BOOL* out)
{
    return writeBool(out, self(face)->node().hasAttribute(L"disabled"));
}

HRESULT STDMETHODCALLTYPE getSelectName(IHTMLSelectElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().attribute(L"name").value_or(L""));
}

HRESULT STDMETHODCALLTYPE getSelectLength(IHTMLSelectElement* face, LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<LONG>(self(face)->node().options().size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getOptions(IHTMLSelectElement* face, IDispatch** out)
{
    ElementObject* element = self(face);
    // A snapshot of the options, taken at this call.
    return writeDispatch(out,
                         reinterpret_cast<IUnknown*>(comCollection(element->sharedPage(), element->node().options())));
}

HRESULT STDMETHODCALLTYPE selectItem(IHTMLSelectElement* face, VARIANT name, VARIANT, IDispatch** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only integer positions are accepted; a text name is refused with out left null. A position
    // out of range gives S_OK and null.
    if (name.vt != VT_I4)
        return E_INVALIDARG;
    ElementObject* element = self(face);
    const std::vector<Node*> options = element->node().options();
    if (name.lVal >= 0 && static_cast<size_t>(name.lVal) < options.size())
        *out = reinterpret_cast<IDispatch*>(comElement(element->sharedPage(), *options[name.lVal]));
    return S_OK;
}

// Puts an option into the list: before the option of that index, or at the
// end for -1 or no index.
HRESULT STDMETHODCALLTYPE selectAdd(IHTMLSelectElement* face, IHTMLElement* added, VARIANT before)
{
    if (!added)
        return E_INVALIDARG;
    ElementObject* element = self(face);
    // Requires added to be an element object from this file, since its node is found through the
    // face's owner.
    const std::shared_ptr<Node> option = self(added)->node().self();
    const std::vector<Node*> options = element->node().options();
    const LONG index = before.vt == VT_I4 ? before.lVal : -1;
    // The option goes into the parent of the option at that index, just before it, so it takes
    // that index in the list. A negative index, one past the end, or a before that is not an
    // integer appends the option to the select itself.
    if (index >= 0 && static_cast<size_t>(index) < options.size()) {
        Node* next = options[static_cast<size_t>(index)];
        next->parent()->insertChild(next->indexInParent(), option);
    } else {
        element->node().appendChild(option);
    }
    // Recorded with the added option's text.
    element->record(L"add", option->innerText());
    return S_OK;
}

const IHTMLSelectElementVtbl* selectVtbl()
{
    static const IHTMLSelectElementVtbl vtbl = [] {
        auto v = stubVtbl<IHTMLSelectElement, IHTMLSelectElementVtbl>();
        v.put_selectedIndex = &putSelectedIndex;
        v.get_selectedIndex = &getSelectedIndex;
        v.get_type = &getSelectType;
        v.put_value = &putSelectValue;
        v.get_value = &getSelectValue;
        v.put_disabled = &putSelectDisabled;
        v.get_disabled = &getSelectDisabled;
        v.get_name = &getSelectName;
        v.get_length = &getSelectLength;
        v.get_options = &getOptions;
        v.item = &selectItem;
        v.add = &selectAdd;
        return v;
    }();
    return &vtbl;
}

// IHTMLOptionElement

HRESULT STDMETHODCALLTYPE putOptionSelected(IHTMLOptionElement* face, VARIANT_BOOL selected)
{
    ElementObject* element = self(face);
    // Sets the live selected state, which booleanState reads for options.
    element->node().setSelected(selected != VARIANT_FALSE);
    element->record(L"selected", selected != VARIANT_FALSE ? L"true" : L"false");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getOptionSelected(IHTMLOptionElement* face, VARIANT_BOOL* out)
{
    return writeBool(out, self(face)->node().selected());
}

HRESULT STDMETHODCALLTYPE putOptionValue(IHTMLOptionElement* face, BSTR value)
{
    ElementObject* element = self(face);
    element->node().setAttribute(L"value", textOf(value));
    element->record(L"value", textOf(value));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getOptionValue(IHTMLOptionElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().optionValue());
}

HRESULT STDMETHODCALLTYPE getOptionText(IHTMLOptionElement* face, BSTR* out)
{
    return writeText(out, self(face)->node().innerText());
}

const IHTMLOptionElementVtbl* optionVtbl()
{
    static const IHTMLOptionElementVtbl vtbl = [] {
        auto v = stubVtbl<IHTMLOptionElement, IHTMLOptionElementVtbl>();
        v.put_selected = &putOptionSelected;
        v.get_selected = &getOptionSelected;
        v.put_value = &putOptionValue;
        v.get_value = &getOptionValue;
        v.get_text = &getOptionText;
        return v;
    }();
    return &vtbl;
}

// Every method answers E_NOTIMPL. The face exists only so that a body element answers the
// IHTMLBodyElement query.
const IHTMLBodyElementVtbl* bodyVtbl()
{
    static const IHTMLBodyElementVtbl vtbl = stubVtbl<IHTMLBodyElement, IHTMLBodyElementVtbl>();
    return &vtbl;
}

// Each face gets its vtable and this object as owner. Registering in node.comObject lets
// comElement find this object again for the same node.
ElementObject::ElementObject(std::shared_ptr<Page> page, Node& node)
    : m_element{{elementVtbl()}, this},
      m_element2{{element2Vtbl()}, this},
      m_element3{{element3Vtbl()}, this},
      m_input{{inputVtbl()}, this},
      m_select{{selectVtbl()}, this},
      m_option{{optionVtbl()}, this},
      m_body{{bodyVtbl()}, this},
      m_page(std::move(page)),
      m_node(node.self())
{
    m_node->comObject = this;
}

// IUnknown and IDispatch return the IHTMLElement face, so identity queries always give the same
// pointer. The tag-specific faces are offered only when the node's tag matches.
void* ElementObject::findInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IHTMLElement))
        return &m_element.iface;
    if (IsEqualIID(iid, IID_IHTMLElement2))
        return &m_element2.iface;
    if (IsEqualIID(iid, kIidHtmlElement3))
        return &m_element3.iface;
    if (IsEqualIID(iid, IID_IHTMLInputElement) && m_node->is(L"input"))
        return &m_input.iface;
    if (IsEqualIID(iid, IID_IHTMLSelectElement) && m_node->is(L"select"))
        return &m_select.iface;
    if (IsEqualIID(iid, IID_IHTMLOptionElement) && m_node->is(L"option"))
        return &m_option.iface;
    if (IsEqualIID(iid, IID_IHTMLBodyElement) && m_node->is(L"body"))
        return &m_body.iface;
    return nullptr;
}

} // namespace

IHTMLElement* comElement(const std::shared_ptr<Page>& page, Node& node)
{
    // A living object is reused with a new reference, and the page argument is then ignored.
    if (auto* living = static_cast<ElementObject*>(node.comObject)) {
        living->addRef();
        return living->element();
    }
    return (new ElementObject(page, node))->element();
}

// The node's id is the first field of the record, so changes are grouped by the element's id at
// the time of recording.
void recordOn(Page& page, const Node& node, std::wstring_view operation, std::wstring_view value)
{
    page.record(node.id(), operation, value);
}

} // namespace fakedom

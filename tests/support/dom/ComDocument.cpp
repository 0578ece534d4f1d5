#define CINTERFACE
#define CONST_VTABLE
#include "support/dom/ComBase.h"
#include "support/dom/ComObjects.h"
#include "support/dom/HtmlText.h"
#include "support/dom/StyleText.h"

#include <mshtml.h>

namespace fakedom {

namespace {

// The stand-in reads the style text on its own, as "name: value" pairs split at ';'.
std::wstring styleValue(std::wstring_view css, std::wstring_view name)
{
    // The first matching declaration wins and later duplicates are ignored. No match gives empty
    // text, which the getters hand back as an empty BSTR.
    for (const std::wstring& declaration : styleDeclarations(css)) {
        if (declares(declaration, name))
            return declaredValue(declaration);
    }
    return {};
}

// Every declaration of name is rewritten in place as "name: value", so the order of the other
// declarations is kept. If none existed, one is added at the end. The joined text always ends in
// "; ", and that text is passed through trimmedStyleText.
std::wstring withStyleValue(std::wstring_view css, std::wstring_view name, std::wstring_view value)
{
    std::wstring result;
    bool replaced = false;
    for (std::wstring declaration : styleDeclarations(css)) {
        if (declares(declaration, name)) {
            declaration = std::wstring(name) + L": " + std::wstring(value);
            replaced = true;
        }
        result += declaration + L"; ";
    }
    if (!replaced)
        result += std::wstring(name) + L": " + std::wstring(value) + L"; ";
    return trimmedStyleText(result);
}

// IHTMLStyle

class StyleObject : public ComObject {
public:
    // A new style object is made for each get_style call. It holds a shared pointer to the node,
    // so the node stays alive as long as the style does.
    StyleObject(std::shared_ptr<Page> page, Node& node);

    IHTMLStyle* style() { return &m_style.iface; }
    Node& node() { return *m_node; }
    // The whole css becomes the node's style attribute, but the record gets the separate recorded
    // text. For example, put_display logs "display" with only the new value, while the attribute
    // holds the full rewritten list.
    void setCssText(std::wstring_view operation, std::wstring_view css, std::wstring_view recorded)
    {
        m_node->setAttribute(L"style", css);
        recordOn(*m_page, *m_node, operation, recorded);
    }

private:
    // IUnknown and IDispatch return the same face as IHTMLStyle, so every successful query on this
    // object yields one pointer.
    void* findInterface(REFIID iid) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IHTMLStyle))
            return &m_style.iface;
        return nullptr;
    }

    Face<IHTMLStyle> m_style;
    std::shared_ptr<Page> m_page;
    std::shared_ptr<Node> m_node;
};

HRESULT STDMETHODCALLTYPE putCssText(IHTMLStyle* face, BSTR css)
{
    objectOf<StyleObject>(face)->setCssText(L"cssText", textOf(css), textOf(css));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getCssText(IHTMLStyle* face, BSTR* out)
{
    return writeText(out, objectOf<StyleObject>(face)->node().styleText());
}

// Reads the node's current style text, replaces the one property in it and writes the result back
// through setCssText.
HRESULT putProperty(IHTMLStyle* face, std::wstring_view name, BSTR value)
{
    StyleObject* style = objectOf<StyleObject>(face);
    style->setCssText(name, withStyleValue(style->node().styleText(), name, textOf(value)), textOf(value));
    return S_OK;
}

// A property the style text does not declare comes back as an empty BSTR with S_OK.
HRESULT getProperty(IHTMLStyle* face, std::wstring_view name, BSTR* out)
{
    return writeText(out, styleValue(objectOf<StyleObject>(face)->node().styleText(), name));
}

HRESULT STDMETHODCALLTYPE putVisibility(IHTMLStyle* face, BSTR value)
{
    return putProperty(face, L"visibility", value);
}

HRESULT STDMETHODCALLTYPE getVisibility(IHTMLStyle* face, BSTR* out)
{
    return getProperty(face, L"visibility", out);
}

HRESULT STDMETHODCALLTYPE putDisplay(IHTMLStyle* face, BSTR value)
{
    return putProperty(face, L"display", value);
}

HRESULT STDMETHODCALLTYPE getDisplay(IHTMLStyle* face, BSTR* out)
{
    return getProperty(face, L"display", out);
}

// Built on first use only. IHTMLStyle slots not set here answer E_NOTIMPL.
const IHTMLStyleVtbl* styleVtbl()
{
    static const IHTMLStyleVtbl vtbl = [] {
        auto v = stubVtbl<IHTMLStyle, IHTMLStyleVtbl>();
        v.put_cssText = &putCssText;
        v.get_cssText = &getCssText;
        v.put_visibility = &putVisibility;
        v.get_visibility = &getVisibility;
        v.put_display = &putDisplay;
        v.get_display = &getDisplay;
        return v;
    }();
    return &vtbl;
}

// The face records this object as its owner, which is how objectOf gets from an interface pointer
// back to the object.
StyleObject::StyleObject(std::shared_ptr<Page> page, Node& node)
    : m_style{{styleVtbl()}, this}, m_page(std::move(page)), m_node(node.self())
{
}

// IHTMLElementCollection: a snapshot of the elements when it was asked for.

class CollectionObject : public ComObject {
public:
    CollectionObject(std::shared_ptr<Page> page, const std::vector<Node*>& nodes);

    IHTMLElementCollection* collection() { return &m_collection.iface; }
    const std::shared_ptr<Page>& page() { return m_page; }
    const std::vector<std::shared_ptr<Node>>& nodes() { return m_nodes; }

private:
    void* findInterface(REFIID iid) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, IID_IHTMLElementCollection))
            return &m_collection.iface;
        return nullptr;
    }

    Face<IHTMLElementCollection> m_collection;
    std::shared_ptr<Page> m_page;
    // The nodes as they were when the collection was made. Later changes to the tree neither add
    // nor drop entries, and nodes removed from the page stay alive while the collection does.
    std::vector<std::shared_ptr<Node>> m_nodes;
};

HRESULT STDMETHODCALLTYPE getLength(IHTMLElementCollection* face, LONG* out)
{
    // A null out is refused; otherwise the length is the size of the snapshot.
    if (!out)
        return E_POINTER;
    *out = static_cast<LONG>(objectOf<CollectionObject>(face)->nodes().size());
    return S_OK;
}

// By position (an integer name), or the index-th element (0 the first) whose id
// or name is the text name. Nothing found gives S_OK and null.
HRESULT STDMETHODCALLTYPE item(IHTMLElementCollection* face, VARIANT name, VARIANT index, IDispatch** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CollectionObject* collection = objectOf<CollectionObject>(face);
    const auto& nodes = collection->nodes();
    Node* found = nullptr;
    // An integer name is a position in the snapshot. A position that is negative or past the end
    // leaves found null.
    if (name.vt == VT_I4) {
        if (name.lVal >= 0 && static_cast<size_t>(name.lVal) < nodes.size())
            found = nodes[static_cast<size_t>(name.lVal)].get();
    } else if (name.vt == VT_BSTR) {
        // wanted drops only on a match, because the && stops before the decrement when neither id
        // nor name matches. With index 1 and three matches, the first match tests 1 == 0 and
        // fails, leaving wanted at 0; the second tests 0 == 0 and is returned. A negative index
        // never reaches zero, so it finds nothing.
        LONG wanted = index.vt == VT_I4 ? index.lVal : 0;
        for (const auto& node : nodes) {
            const std::wstring text = textOf(name.bstrVal);
            if ((node->id() == text || node->attribute(L"name") == text) && wanted-- == 0) {
                found = node.get();
                break;
            }
        }
    } else {
        // A name that is neither an integer nor text is refused, and out stays null.
        return E_INVALIDARG;
    }
    // comElement reuses a node's living element object if there is one, so the same node gives the
    // same pointer, with a new reference.
    if (found)
        *out = reinterpret_cast<IDispatch*>(comElement(collection->page(), *found));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE tags(IHTMLElementCollection* face, VARIANT tag, IDispatch** out)
{
    if (!out)
        return E_POINTER;
    CollectionObject* collection = objectOf<CollectionObject>(face);
    // This filters the collection's own snapshot, not the page. The wanted tag is lowered, so only
    // tags stored in lower case can match. No match gives an empty collection, not null.
    const std::wstring wanted = asciiLower(variantText(tag));
    std::vector<Node*> found;
    for (const auto& node : collection->nodes()) {
        if (node->tag() == wanted)
            found.push_back(node.get());
    }
    *out = reinterpret_cast<IDispatch*>(comCollection(collection->page(), found));
    return S_OK;
}

const IHTMLElementCollectionVtbl* collectionVtbl()
{
    static const IHTMLElementCollectionVtbl vtbl = [] {
        auto v = stubVtbl<IHTMLElementCollection, IHTMLElementCollectionVtbl>();
        v.get_length = &getLength;
        v.item = &item;
        v.tags = &tags;
        return v;
    }();
    return &vtbl;
}

// The nodes are taken in the given order, which item's integer positions follow.
CollectionObject::CollectionObject(std::shared_ptr<Page> page, const std::vector<Node*>& nodes)
    : m_collection{{collectionVtbl()}, this}, m_page(std::move(page))
{
    for (Node* node : nodes)
        m_nodes.push_back(node->self());
}

// IHTMLWindow2: confirm() answers as the page says, alert() and script are recorded.

class WindowObject : public ComObject {
public:
    explicit WindowObject(std::shared_ptr<Page> page);

    IHTMLWindow2* window() { return &m_window.iface; }
    const std::shared_ptr<Page>& page() { return m_page; }

private:
    void* findInterface(REFIID iid) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IHTMLWindow2))
            return &m_window.iface;
        return nullptr;
    }

    Face<IHTMLWindow2> m_window;
    std::shared_ptr<Page> m_page;
};

// Nothing is shown; the message is only recorded.
HRESULT STDMETHODCALLTYPE alert(IHTMLWindow2* face, BSTR message)
{
    objectOf<WindowObject>(face)->page()->record(L"window", L"alert", textOf(message));
    return S_OK;
}

// The question is recorded first. The answer is the page's confirmAnswer at the time of the call.
HRESULT STDMETHODCALLTYPE confirm(IHTMLWindow2* face, BSTR message, VARIANT_BOOL* answer)
{
    if (!answer)
        return E_POINTER;
    Page& page = *objectOf<WindowObject>(face)->page();
    page.record(L"window", L"confirm", textOf(message));
    *answer = page.confirmAnswer ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// No script runs: the code is only recorded. The language argument is ignored, and result, when
// given, is left VT_EMPTY.
HRESULT STDMETHODCALLTYPE execScript(IHTMLWindow2* face, BSTR code, BSTR, VARIANT* result)
{
    if (result)
        VariantInit(result);
    objectOf<WindowObject>(face)->page()->record(L"window", L"execScript", textOf(code));
    return S_OK;
}

// Each call makes a new document object, so two reads give different pointers over the same page.
HRESULT STDMETHODCALLTYPE getWindowDocument(IHTMLWindow2* face, IHTMLDocument2** out)
{
    if (!out)
        return E_POINTER;
    *out = comDocument(objectOf<WindowObject>(face)->page());
    return S_OK;
}

const IHTMLWindow2Vtbl* windowVtbl()
{
    static const IHTMLWindow2Vtbl vtbl = [] {
        auto v = stubVtbl<IHTMLWindow2, IHTMLWindow2Vtbl>();
        v.alert = &alert;
        v.confirm = &confirm;
        v.execScript = &execScript;
        v.get_document = &getWindowDocument;
        return v;
    }();
    return &vtbl;
}

WindowObject::WindowObject(std::shared_ptr<Page> page) : m_window{{windowVtbl()}, this}, m_page(std::move(page)) {}

// IHTMLDocument2

class DocumentObject : public ComObject {
public:
    explicit DocumentObject(std::shared_ptr<Page> page);

    IHTMLDocument2* document() { return &m_document.iface; }
    const std::shared_ptr<Page>& page() { return m_page; }

private:
    // IHTMLDocument2 extends IHTMLDocument, so one face serves both, along with IUnknown and
    // IDispatch.
    void* findInterface(REFIID iid) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, IID_IHTMLDocument) || IsEqualIID(iid, IID_IHTMLDocument2))
            return &m_document.iface;
        return nullptr;
    }

    Face<IHTMLDocument2> m_document;
    std::shared_ptr<Page> m_page;
};

HRESULT STDMETHODCALLTYPE getAll(IHTMLDocument2* face, IHTMLElementCollection** out)
{
    if (!out)
        return E_POINTER;
    // A snapshot of page->elements() taken at this call.
    const std::shared_ptr<Page>& page = objectOf<DocumentObject>(face)->page();
    *out = comCollection(page, page->elements());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getBody(IHTMLDocument2* face, IHTMLElement** out)
{
    if (!out)
        return E_POINTER;
    // A page with no body gives S_OK and a null element.
    const std::shared_ptr<Page>& page = objectOf<DocumentObject>(face)->page();
    *out = page->body() ? comElement(page, *page->body()) : nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getParentWindow(IHTMLDocument2* face, IHTMLWindow2** out)
{
    if (!out)
        return E_POINTER;
    *out = comWindow(objectOf<DocumentObject>(face)->page());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getUrl(IHTMLDocument2* face, BSTR* out)
{
    return writeText(out, objectOf<DocumentObject>(face)->page()->url());
}

// The answer is always "complete", whatever the page holds.
HRESULT STDMETHODCALLTYPE getReadyState(IHTMLDocument2*, BSTR* out)
{
    return writeText(out, L"complete");
}

// The call is only recorded; the tree is not touched.
HRESULT STDMETHODCALLTYPE clear(IHTMLDocument2* face)
{
    objectOf<DocumentObject>(face)->page()->record(L"document", L"clear");
    return S_OK;
}

// The texts of a one-dimensional array of VARIANTs, appended to the body.
HRESULT STDMETHODCALLTYPE write(IHTMLDocument2* face, SAFEARRAY* texts)
{
    // Anything other than a one-dimensional array is refused before anything is recorded.
    if (!texts || SafeArrayGetDim(texts) != 1)
        return E_INVALIDARG;
    // If the bound calls fail, these starting values make the loop run zero times, and empty text
    // is recorded and parsed.
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(texts, 1, &lower);
    SafeArrayGetUBound(texts, 1, &upper);
    std::wstring html;
    // Elements that cannot be read are skipped, and the rest are joined with nothing between them.
    // For example, bounds 0..1 holding "<b>" and the number 5 give "<b>5"; the number is converted
    // by variantText.
    for (LONG i = lower; i <= upper; ++i) {
        VARIANT text;
        VariantInit(&text);
        if (SUCCEEDED(SafeArrayGetElement(texts, &i, &text)))
            html += variantText(text);
        VariantClear(&text);
    }
    Page& page = *objectOf<DocumentObject>(face)->page();
    // The joined text is recorded once for the whole call. If there is no body, nothing is
    // appended.
    page.record(L"document", L"write", html);
    if (Node* body = page.body()) {
        for (auto& node : parseHtmlFragment(html))
            body->appendChild(std::move(node));
    }
    return S_OK;
}

// Recorded as type, a colon, then the name; for example, "text/html" and "x" give "text/html:x".
// The body is then emptied, and out, when given, is left null.
HRESULT STDMETHODCALLTYPE open(IHTMLDocument2* face, BSTR type, VARIANT name, VARIANT, VARIANT, IDispatch** out)
{
    if (out)
        *out = nullptr;
    Page& page = *objectOf<DocumentObject>(face)->page();
    page.record(L"document", L"open", textOf(type) + L':' + variantText(name));
    if (Node* body = page.body())
        body->removeChildren();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE close(IHTMLDocument2* face)
{
    objectOf<DocumentObject>(face)->page()->record(L"document", L"close");
    return S_OK;
}

// A new element outside the page's tree, until code puts it there.
HRESULT STDMETHODCALLTYPE createElement(IHTMLDocument2* face, BSTR tag, IHTMLElement** out)
{
    if (!out)
        return E_POINTER;
    const std::shared_ptr<Page>& page = objectOf<DocumentObject>(face)->page();
    // The tag is lowered before it is stored and recorded. The local pointer ends with this call,
    // so from then on the node lives through the element object's own shared pointer.
    const std::shared_ptr<Node> node = Node::makeElement(asciiLower(textOf(tag)));
    page->record(L"document", L"createElement", node->tag());
    *out = comElement(page, *node);
    return S_OK;
}

// The IHTMLDocument2 slots not set here answer E_NOTIMPL.
const IHTMLDocument2Vtbl* documentVtbl()
{
    static const IHTMLDocument2Vtbl vtbl = [] {
        auto v = stubVtbl<IHTMLDocument2, IHTMLDocument2Vtbl>();
        v.get_all = &getAll;
        v.get_body = &getBody;
        v.get_parentWindow = &getParentWindow;
        v.get_URL = &getUrl;
        v.get_readyState = &getReadyState;
        v.clear = &clear;
        v.write = &write;
        v.open = &open;
        v.close = &close;
        v.createElement = &createElement;
        return v;
    }();
    return &vtbl;
}

DocumentObject::DocumentObject(std::shared_ptr<Page> page) : m_document{{documentVtbl()}, this}, m_page(std::move(page))
{
}

} // namespace

// Each factory returns a new object carrying the creator's reference, which the caller must
// release.
IHTMLElementCollection* comCollection(const std::shared_ptr<Page>& page, const std::vector<Node*>& nodes)
{
    return (new CollectionObject(page, nodes))->collection();
}

IHTMLStyle* comStyle(const std::shared_ptr<Page>& page, Node& node)
{
    return (new StyleObject(page, node))->style();
}

IHTMLDocument2* comDocument(const std::shared_ptr<Page>& page)
{
    return (new DocumentObject(page))->document();
}

IHTMLWindow2* comWindow(const std::shared_ptr<Page>& page)
{
    return (new WindowObject(page))->window();
}

// shared_from_this requires the page to already be owned by a std::shared_ptr.
void* Page::newComDocument()
{
    return comDocument(shared_from_this());
}

} // namespace fakedom

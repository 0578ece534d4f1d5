#define CINTERFACE
#define CONST_VTABLE
#include "support/dom/BrowserControl.h"

#include "support/dom/ComBase.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleidl.h>

namespace fakedom {

namespace {

std::wstring decimal(long long value)
{
    return std::to_wstring(value);
}

// A VARIANT that refers to another, as the control passes its event arguments.
VARIANT referenceTo(VARIANT* target)
{
    // The reference does not own its target: the target must outlive every use, and clearing the
    // reference leaves the target untouched.
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = target;
    return reference;
}

VARIANT textVariant(std::wstring_view text)
{
    // Holds a BSTR, so each caller releases it with VariantClear once the event has been raised.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = newBstr(text);
    return value;
}

// About:blank gives an empty page with that URL. Any other URL is read as a file after its file:
// prefix is cut. A file that fails to load gives null, and navigate then keeps the old page.
std::shared_ptr<Page> loadByDefault(const std::wstring& url)
{
    if (url == L"about:blank")
        return Page::fromHtml(L"", url);
    std::wstring path = url;
    if (path.starts_with(L"file:///"))
        path.erase(0, 8);
    else if (path.starts_with(L"file://"))
        path.erase(0, 7);
    return Page::fromFile(path, url);
}

} // namespace

// The COM object of a BrowserControl: the embeddable object, its browser
// interface, its event connection point and its in-place interfaces.
class ControlObject : public ComObject {
public:
    explicit ControlObject(std::shared_ptr<BrowserControl> control);
    ~ControlObject() override;

    IOleObject* oleObject() { return &m_oleObject.iface; }
    BrowserControl& control() { return *m_control; }
    // Appends to the control's call list, which tests read in order.
    void record(std::wstring call) { m_control->calls.push_back(std::move(call)); }

    static void raise(BrowserControl& control, DISPID event, std::vector<VARIANT>& reversedArguments);
    // These slots hand the control's private counted pointers to the free vtable functions, which
    // can reach them only through this friend.
    static void*& siteSlot(BrowserControl& control) { return control.m_site; }
    static void*& sinkSlot(BrowserControl& control) { return control.m_sink; }
    // Host-started navigations take the same path as a followed link but carry no post data,
    // headers or frame, and whether they went ahead is dropped.
    static void navigate(BrowserControl& control, std::wstring_view url, int32_t flags)
    {
        bool wentAhead = false;
        control.navigate(url, flags, {}, {}, {}, &wentAhead);
    }

private:
    void* findInterface(REFIID iid) override;

    // Each face pairs an interface and its vtable with a pointer back to this object, which self
    // recovers through objectOf.
    Face<IOleObject> m_oleObject;
    Face<IWebBrowser2> m_browser;
    Face<IConnectionPointContainer> m_container;
    Face<IConnectionPoint> m_connectionPoint;
    Face<IOleInPlaceObject> m_inPlace;
    Face<IOleInPlaceActiveObject> m_active;
    // Keeps the BrowserControl alive for as long as the COM object lives.
    std::shared_ptr<BrowserControl> m_control;
};

namespace {

template <class Interface>
ControlObject* self(Interface* face)
{
    return objectOf<ControlObject>(face);
}

// The new object is AddRef'd before the old one is released, so storing the pointer already in the
// slot never drops its count to zero on the way.
void replaceCounted(void*& slot, IUnknown* object)
{
    if (object)
        object->lpVtbl->AddRef(object);
    if (auto* old = static_cast<IUnknown*>(slot))
        old->lpVtbl->Release(old);
    slot = object;
}

// IOleObject

HRESULT STDMETHODCALLTYPE setClientSite(IOleObject* face, IOleClientSite* site)
{
    ControlObject* object = self(face);
    // A null site is recorded apart from a real one, so tests can see when the host detaches the
    // control.
    object->record(site ? L"SetClientSite" : L"SetClientSite null");
    replaceCounted(ControlObject::siteSlot(object->control()), reinterpret_cast<IUnknown*>(site));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE close(IOleObject* face, DWORD option)
{
    // The option is recorded as a number, e.g. OLECLOSE_NOSAVE gives "Close 1".
    self(face)->record(L"Close " + decimal(option));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE doVerb(IOleObject* face, LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT)
{
    self(face)->record(L"DoVerb " + decimal(verb));
    return S_OK;
}

const IOleObjectVtbl* oleObjectVtbl()
{
    // Built once on first use from stubVtbl's table, with only these three slots replaced.
    static const IOleObjectVtbl vtbl = [] {
        auto v = stubVtbl<IOleObject, IOleObjectVtbl>();
        v.SetClientSite = &setClientSite;
        v.Close = &close;
        v.DoVerb = &doVerb;
        return v;
    }();
    return &vtbl;
}

// IWebBrowser2

HRESULT STDMETHODCALLTYPE navigate(IWebBrowser2* face, BSTR url, VARIANT* flags, VARIANT*, VARIANT*, VARIANT*)
{
    ControlObject* object = self(face);
    // Flags are read only from a VT_I4 or VT_UI4 value; a missing or other-typed argument counts
    // as 0. A VT_I4 of 2 with about:blank records "Navigate about:blank 2".
    const long flagValue = flags && (flags->vt == VT_I4 || flags->vt == VT_UI4) ? flags->lVal : 0;
    object->record(L"Navigate " + textOf(url) + L' ' + decimal(flagValue));
    // The host's own navigation raises BeforeNavigate2 back to its sink, as a followed link does.
    // S_OK is returned even when the host cancels it.
    ControlObject::navigate(object->control(), textOf(url), flagValue);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE refresh(IWebBrowser2* face)
{
    self(face)->record(L"Refresh");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE stop(IWebBrowser2* face)
{
    self(face)->record(L"Stop");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getDocument(IWebBrowser2* face, IDispatch** out)
{
    if (!out)
        return E_POINTER;
    // Each call wraps the current page in a new COM document. With no page loaded the result is
    // null, yet the call still succeeds.
    const std::shared_ptr<Page>& page = self(face)->control().page();
    *out = page ? static_cast<IDispatch*>(page->newComDocument()) : nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getLocationUrl(IWebBrowser2* face, BSTR* out)
{
    return writeText(out, self(face)->control().locationUrl());
}

HRESULT recordLong(IWebBrowser2* face, const wchar_t* property, LONG value)
{
    // VARIANT_BOOL values are recorded as numbers, so put_Visible(VARIANT_TRUE) is logged as
    // "put_Visible -1".
    self(face)->record(std::wstring(property) + L' ' + decimal(value));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE putLeft(IWebBrowser2* face, LONG value)
{
    return recordLong(face, L"put_Left", value);
}

HRESULT STDMETHODCALLTYPE putTop(IWebBrowser2* face, LONG value)
{
    return recordLong(face, L"put_Top", value);
}

HRESULT STDMETHODCALLTYPE putWidth(IWebBrowser2* face, LONG value)
{
    return recordLong(face, L"put_Width", value);
}

HRESULT STDMETHODCALLTYPE putHeight(IWebBrowser2* face, LONG value)
{
    return recordLong(face, L"put_Height", value);
}

HRESULT STDMETHODCALLTYPE putVisible(IWebBrowser2* face, VARIANT_BOOL value)
{
    return recordLong(face, L"put_Visible", value);
}

HRESULT STDMETHODCALLTYPE putSilent(IWebBrowser2* face, VARIANT_BOOL value)
{
    return recordLong(face, L"put_Silent", value);
}

const IWebBrowser2Vtbl* browserVtbl()
{
    static const IWebBrowser2Vtbl vtbl = [] {
        auto v = stubVtbl<IWebBrowser2, IWebBrowser2Vtbl>();
        v.Navigate = &navigate;
        v.Refresh = &refresh;
        v.Stop = &stop;
        v.get_Document = &getDocument;
        v.get_LocationURL = &getLocationUrl;
        v.put_Left = &putLeft;
        v.put_Top = &putTop;
        v.put_Width = &putWidth;
        v.put_Height = &putHeight;
        v.put_Visible = &putVisible;
        v.put_Silent = &putSilent;
        return v;
    }();
    return &vtbl;
}

// IConnectionPointContainer and IConnectionPoint: one sink for DWebBrowserEvents2.

HRESULT STDMETHODCALLTYPE findConnectionPoint(IConnectionPointContainer* face, REFIID iid, IConnectionPoint** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only DWebBrowserEvents2 has a connection point. It is this object's own IConnectionPoint
    // face, fetched through queryInterface.
    if (!IsEqualIID(iid, DIID_DWebBrowserEvents2))
        return CONNECT_E_NOCONNECTION;
    return self(face)->queryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(out));
}

const IConnectionPointContainerVtbl* containerVtbl()
{
    static const IConnectionPointContainerVtbl vtbl = [] {
        auto v = stubVtbl<IConnectionPointContainer, IConnectionPointContainerVtbl>();
        v.FindConnectionPoint = &findConnectionPoint;
        return v;
    }();
    return &vtbl;
}

// One fixed cookie, since at most one sink can be advised; unadvise accepts no other value.
constexpr DWORD kCookie = 7;

HRESULT STDMETHODCALLTYPE advise(IConnectionPoint* face, IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    ControlObject* object = self(face);
    IDispatch* events = nullptr;
    // The sink must answer the event interface itself.
    if (FAILED(sink->lpVtbl->QueryInterface(sink, DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&events))))
        return CONNECT_E_CANNOTCONNECT;
    // A second Advise is refused while a sink is held and is not recorded; only successful advises
    // appear in calls.
    if (object->control().isAdvised()) {
        events->lpVtbl->Release(events);
        return CONNECT_E_ADVISELIMIT;
    }
    object->record(L"Advise");
    replaceCounted(ControlObject::sinkSlot(object->control()), reinterpret_cast<IUnknown*>(events));
    events->lpVtbl->Release(events);
    *cookie = kCookie;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE unadvise(IConnectionPoint* face, DWORD cookie)
{
    ControlObject* object = self(face);
    // Recorded before the checks, so a wrong cookie or a call with no sink still shows, e.g.
    // "Unadvise 7".
    object->record(L"Unadvise " + decimal(cookie));
    if (cookie != kCookie || !object->control().isAdvised())
        return CONNECT_E_NOCONNECTION;
    replaceCounted(ControlObject::sinkSlot(object->control()), nullptr);
    return S_OK;
}

const IConnectionPointVtbl* connectionPointVtbl()
{
    static const IConnectionPointVtbl vtbl = [] {
        auto v = stubVtbl<IConnectionPoint, IConnectionPointVtbl>();
        v.Advise = &advise;
        v.Unadvise = &unadvise;
        return v;
    }();
    return &vtbl;
}

// IOleInPlaceObject and IOleInPlaceActiveObject

HRESULT STDMETHODCALLTYPE inPlaceDeactivate(IOleInPlaceObject* face)
{
    self(face)->record(L"InPlaceDeactivate");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE setObjectRects(IOleInPlaceObject* face, LPCRECT position, LPCRECT)
{
    // Only the size of the position rectangle is recorded, e.g. a 0,0 to 400,300 rectangle gives
    // "SetObjectRects 400x300". The clip rectangle is ignored.
    self(face)->record(L"SetObjectRects " + decimal(position->right - position->left) + L'x' +
                       decimal(position->bottom - position->top));
    return S_OK;
}

const IOleInPlaceObjectVtbl* inPlaceVtbl()
{
    static const IOleInPlaceObjectVtbl vtbl = [] {
        auto v = stubVtbl<IOleInPlaceObject, IOleInPlaceObjectVtbl>();
        v.InPlaceDeactivate = &inPlaceDeactivate;
        v.SetObjectRects = &setObjectRects;
        return v;
    }();
    return &vtbl;
}

HRESULT STDMETHODCALLTYPE translateAccelerator(IOleInPlaceActiveObject* face, LPMSG msg)
{
    BrowserControl& control = self(face)->control();
    // Each message and its wParam is recorded. The answer comes from acceleratorAnswer, whose
    // default of 1 is S_FALSE.
    if (msg)
        control.acceleratorMessages.push_back({msg->message, msg->wParam});
    return control.acceleratorAnswer;
}

const IOleInPlaceActiveObjectVtbl* activeVtbl()
{
    static const IOleInPlaceActiveObjectVtbl vtbl = [] {
        auto v = stubVtbl<IOleInPlaceActiveObject, IOleInPlaceActiveObjectVtbl>();
        v.TranslateAccelerator = &translateAccelerator;
        return v;
    }();
    return &vtbl;
}

} // namespace

ControlObject::ControlObject(std::shared_ptr<BrowserControl> control)
    : m_oleObject{{oleObjectVtbl()}, this},
      m_browser{{browserVtbl()}, this},
      m_container{{containerVtbl()}, this},
      m_connectionPoint{{connectionPointVtbl()}, this},
      m_inPlace{{inPlaceVtbl()}, this},
      m_active{{activeVtbl()}, this},
      m_control(std::move(control))
{
    // Lets navigate pass the control's IDispatch as the first argument of its events while this
    // object exists.
    m_control->m_browser = &m_browser.iface;
}

ControlObject::~ControlObject()
{
    // Cleared so later events carry a null dispatch instead of a pointer into a destroyed object.
    m_control->m_browser = nullptr;
}

void* ControlObject::findInterface(REFIID iid)
{
    // IUnknown maps to the IOleObject face, so that face is the object's identity and the pointer
    // newComControl returns.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject))
        return &m_oleObject.iface;
    // With refuseBrowserInterface set, IDispatch and all three browser interfaces are refused
    // together.
    if (!m_control->refuseBrowserInterface &&
        (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IWebBrowser) || IsEqualIID(iid, IID_IWebBrowserApp) ||
         IsEqualIID(iid, IID_IWebBrowser2)))
        return &m_browser.iface;
    if (IsEqualIID(iid, IID_IConnectionPointContainer))
        return &m_container.iface;
    if (IsEqualIID(iid, IID_IConnectionPoint))
        return &m_connectionPoint.iface;
    // IOleWindow is the base of IOleInPlaceObject, so the in-place face answers both.
    if (IsEqualIID(iid, IID_IOleInPlaceObject) || IsEqualIID(iid, IID_IOleWindow))
        return &m_inPlace.iface;
    if (IsEqualIID(iid, IID_IOleInPlaceActiveObject))
        return &m_active.iface;
    return nullptr;
}

// The arguments go in reverse order, as IDispatch::Invoke takes them.
void ControlObject::raise(BrowserControl& control, DISPID event, std::vector<VARIANT>& reversedArguments)
{
    auto* sink = static_cast<IDispatch*>(control.m_sink);
    // Without a sink nothing is raised. A navigation then cannot be cancelled, and a new-window
    // request is never cancelled.
    if (!sink)
        return;
    // The host may unadvise while it handles the event.
    sink->lpVtbl->AddRef(sink);
    // The event is dispatched with no named arguments, and its result and any error are not read.
    DISPPARAMS params{reversedArguments.data(), nullptr, static_cast<UINT>(reversedArguments.size()), 0};
    sink->lpVtbl->Invoke(sink, event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                         nullptr);
    sink->lpVtbl->Release(sink);
}

BrowserControl::~BrowserControl()
{
    // Both counted references are dropped, so a host that never unadvised or cleared its site does
    // not keep them past the control.
    replaceCounted(m_sink, nullptr);
    replaceCounted(m_site, nullptr);
}

bool BrowserControl::hasCall(std::wstring_view call) const
{
    // Matches whole entries only, so "Close 1" does not match a call recorded as "Close 10".
    for (const std::wstring& made : calls) {
        if (made == call)
            return true;
    }
    return false;
}

void* BrowserControl::newComControl()
{
    // shared_from_this needs the control to be owned by a shared_ptr, as make() provides. The COM
    // object then keeps the control alive.
    return (new ControlObject(shared_from_this()))->oleObject();
}

bool BrowserControl::followLink(std::wstring_view url, std::string_view postData, std::wstring_view headers,
                                std::wstring_view targetFrame, int32_t flags)
{
    bool wentAhead = false;
    navigate(url, flags, postData, headers, targetFrame, &wentAhead);
    return wentAhead;
}

void BrowserControl::navigate(std::wstring_view url, int32_t flags, std::string_view postData,
                              std::wstring_view headers, std::wstring_view targetFrame, bool* wentAhead)
{
    // Keeps this control alive through the host's handlers.
    const std::shared_ptr<BrowserControl> keep = shared_from_this();
    VARIANT urlValue = textVariant(url);
    VARIANT flagsValue;
    VariantInit(&flagsValue);
    flagsValue.vt = VT_I4;
    flagsValue.lVal = flags;
    VARIANT frameValue = textVariant(targetFrame);
    VARIANT headersValue = textVariant(headers);
    // The body arrives as a reference to a reference to a byte array.
    VARIANT bytes;
    VariantInit(&bytes);
    // Empty post data leaves bytes as VT_EMPTY. Otherwise "a=1" becomes a 3-byte VT_UI1 vector
    // copied from the string.
    if (!postData.empty()) {
        bytes.vt = VT_ARRAY | VT_UI1;
        bytes.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(postData.size()));
        void* data = nullptr;
        SafeArrayAccessData(bytes.parray, &data);
        std::memcpy(data, postData.data(), postData.size());
        SafeArrayUnaccessData(bytes.parray);
    }
    VARIANT bodyReference = referenceTo(&bytes);
    VARIANT_BOOL cancel = VARIANT_FALSE;

    // DISPPARAMS lists arguments last first, so slot 6 is BeforeNavigate2's first parameter (the
    // dispatch) and slot 0 its last (the cancel flag).
    std::vector<VARIANT> arguments(7);
    for (VARIANT& argument : arguments)
        VariantInit(&argument);
    arguments[6].vt = VT_DISPATCH;
    arguments[6].pdispVal = static_cast<IDispatch*>(m_browser);
    arguments[5] = referenceTo(&urlValue);
    arguments[4] = referenceTo(&flagsValue);
    arguments[3] = referenceTo(&frameValue);
    // With a body, PostData is a reference to bodyReference, which in turn refers to the byte
    // array; without one it refers straight to the empty bytes.
    arguments[2] = referenceTo(postData.empty() ? &bytes : &bodyReference);
    arguments[1] = referenceTo(&headersValue);
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &cancel;
    ControlObject::raise(*this, DISPID_BEFORENAVIGATE2, arguments);
    VariantClear(&urlValue);
    VariantClear(&frameValue);
    VariantClear(&headersValue);
    // Clearing bytes destroys the safe array. The references are left alone because they own
    // nothing.
    VariantClear(&bytes);
    *wentAhead = cancel == VARIANT_FALSE;
    if (!*wentAhead)
        return;

    const std::wstring target(url);
    std::shared_ptr<Page> loaded = loadPage ? loadPage(target) : loadByDefault(target);
    // A URL that loads nothing still counts as gone ahead. The page and location stay as they
    // were, and no further events are raised.
    if (!loaded)
        return;
    // Page and location are set before the events, so handlers of NavigateComplete2 and
    // DocumentComplete see the new page.
    m_page = std::move(loaded);
    m_locationUrl = target;

    std::vector<VARIANT> none;
    ControlObject::raise(*this, DISPID_DOWNLOADBEGIN, none);
    VARIANT location = textVariant(target);
    // NavigateComplete2 and DocumentComplete take the same two arguments, the dispatch then a
    // reference to the URL, so one vector serves both.
    std::vector<VARIANT> completed(2);
    completed[1].vt = VT_DISPATCH;
    completed[1].pdispVal = static_cast<IDispatch*>(m_browser);
    completed[0] = referenceTo(&location);
    ControlObject::raise(*this, DISPID_NAVIGATECOMPLETE2, completed);
    ControlObject::raise(*this, DISPID_DOWNLOADCOMPLETE, none);
    ControlObject::raise(*this, DISPID_DOCUMENTCOMPLETE, completed);
    VariantClear(&location);
}

bool BrowserControl::requestNewWindow(std::wstring_view url)
{
    VARIANT_BOOL cancel = VARIANT_FALSE;
    IDispatch* newWindow = nullptr;
    std::vector<VARIANT> arguments(5);
    for (VARIANT& argument : arguments)
        VariantInit(&argument);
    // NewWindow3's five parameters in reverse: the new-window dispatch and the cancel flag by
    // reference, zero flags, the current location as context, then the requested URL.
    arguments[4].vt = VT_BYREF | VT_DISPATCH;
    arguments[4].ppdispVal = &newWindow;
    arguments[3].vt = VT_BYREF | VT_BOOL;
    arguments[3].pboolVal = &cancel;
    arguments[2].vt = VT_I4;
    arguments[1] = textVariant(m_locationUrl);
    arguments[0] = textVariant(url);
    ControlObject::raise(*this, DISPID_NEWWINDOW3, arguments);
    // Only the two BSTR slots own anything to free. The by-reference slots point at locals.
    VariantClear(&arguments[1]);
    VariantClear(&arguments[0]);
    return cancel != VARIANT_FALSE;
}

void BrowserControl::changeTitle(std::wstring_view title)
{
    // TitleChange takes the title as its only argument.
    std::vector<VARIANT> arguments{textVariant(title)};
    ControlObject::raise(*this, DISPID_TITLECHANGE, arguments);
    VariantClear(&arguments[0]);
}

} // namespace fakedom

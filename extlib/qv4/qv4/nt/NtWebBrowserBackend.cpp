/*
 * Embeds the WebBrowser control as an OLE object in the host window and takes it down again. The
 * constructor initializes OLE and builds the storage, client site and in-place frame helpers. It
 * then gets the control from the replaceable factory, shows it in the host's client rectangle,
 * subscribes the events listener and registers the backend as owner component of the host's
 * dispatcher. From then on the dispatcher routes window messages to handleMessage, which passes
 * keyboard and mouse input to translateAccelerator, and the listener forwards control events to
 * the on* methods, which fire the callback slots. close, also run by the destructor, reverses
 * these steps and empties every member.
 */
#include "qv4/nt/NtWebBrowserBackend.h"

#include "qv4/nt/Bstr.h"
#include "qv4/nt/NtBrowserEventsListener.h"
#include "qv4/nt/NtComStorageStub.h"
#include "qv4/nt/NtControlMessage.h"
#include "qv4/nt/NtOleInPlaceFrameStub.h"
#include "qv4/nt/NtOleSiteStub.h"
#include "qv4/nt/NtWebBrowser.h"
#include "qv4/nt/NtWindowProc.h"
#include "qv4/nt/Variant.h"

#include <exdisp.h>

namespace qv4 {

namespace {

// Creates the control in-process through OLE, set to draw itself, with the given site and storage;
// the new object arrives in *control.
HRESULT createWebBrowserControl(IOleClientSite* site, IStorage* storage, IOleObject** control)
{
    return OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr, site, storage,
                     reinterpret_cast<void**>(control));
}

// The factory createControl calls; setBrowserControlFactory swaps it, which affects only backends
// constructed afterwards.
BrowserControlFactory g_controlFactory = &createWebBrowserControl;

bool isKeyDown(int key)
{
    // GetAsyncKeyState sets the sign bit of its SHORT while the key is physically down at the time
    // of the call.
    return GetAsyncKeyState(key) < 0;
}

bool isKeyboardMessage(UINT message)
{
    return message >= WM_KEYFIRST && message <= WM_UNICHAR;
}

bool isMouseMessage(UINT message)
{
    // Covers mouse move, button and wheel messages, horizontal wheel included; non-client mouse
    // messages lie outside this range.
    return message >= WM_MOUSEFIRST && message <= WM_MOUSEHWHEEL;
}

} // namespace

BrowserControlFactory setBrowserControlFactory(BrowserControlFactory factory)
{
    BrowserControlFactory previous = g_controlFactory;
    // Passing null restores the OleCreate factory, so the stored pointer is never null and
    // createControl calls it unchecked.
    g_controlFactory = factory ? factory : &createWebBrowserControl;
    return previous;
}

NtWebBrowserBackend::NtWebBrowserBackend(const NtWindow& host) : m_hostWindow(host.hwnd())
{
    // OleInitialize can fail on a thread already in another apartment mode; S_FALSE still counts
    // as success and still owes OleUninitialize.
    m_oleInitialized = SUCCEEDED(OleInitialize(nullptr));
    // The qualified create* calls run these base versions even for a derived class; each returns a
    // new object whose initial reference adopt takes. The helpers must exist before createControl,
    // which hands the site and storage to the factory.
    m_storage = ComPtr<NtComStorageStub>::adopt(NtWebBrowserBackend::createStorage());
    m_site = ComPtr<NtOleSiteStub>::adopt(NtWebBrowserBackend::createClientSite());
    m_frame = ComPtr<NtOleInPlaceFrameStub>::adopt(NtWebBrowserBackend::createInPlaceFrame());
    createControl(host);
}

void NtWebBrowserBackend::createControl(const NtWindow& host)
{
    ComPtr<IOleObject> control;
    m_creationStatus = g_controlFactory(static_cast<IOleClientSite*>(m_site.get()), m_storage.get(), control.put());
    // A factory that reports success but yields no object becomes E_POINTER, so past this point
    // m_oleObject is set.
    if (SUCCEEDED(m_creationStatus) && !control)
        m_creationStatus = E_POINTER;
    if (FAILED(m_creationStatus))
        return;
    m_oleObject = control;
    // Marks the object as embedded; close undoes this with FALSE.
    OleSetContainedObject(m_oleObject.get(), TRUE);

    RECT client{};
    GetClientRect(m_hostWindow, &client);
    // OLEIVERB_SHOW activates the control in the host window at its client rectangle; -1 is the
    // lindex argument.
    m_oleObject->DoVerb(OLEIVERB_SHOW, nullptr, static_cast<IOleClientSite*>(m_site.get()), -1, m_hostWindow,
                        &client);

    ComPtr<IWebBrowser2> browser;
    // A control without IWebBrowser2 is closed, unhooked from the site and dropped, so
    // webBrowser() stays null afterwards.
    const HRESULT found = m_oleObject->QueryInterface(IID_IWebBrowser2, browser.putVoid());
    if (FAILED(found) || !browser) {
        // Without the browser interface the control is of no use.
        m_creationStatus = FAILED(found) ? found : E_NOINTERFACE;
        m_oleObject->Close(OLECLOSE_NOSAVE);
        m_oleObject->SetClientSite(nullptr);
        m_oleObject.reset();
        return;
    }
    // GetClientRect gives left and top 0, so right and bottom are the size: an 800 by 600 client
    // area gives Width 800 and Height 600.
    browser->put_Left(0);
    browser->put_Top(0);
    browser->put_Width(client.right);
    browser->put_Height(client.bottom);
    // No script error dialogs.
    browser->put_Silent(VARIANT_TRUE);

    m_eventSink = ComPtr<NtBrowserEventsListener>::adopt(NtWebBrowserBackend::createEventSink());
    // Events reach the on* methods through this connection; close unadvises it before any other
    // teardown.
    m_events.advise(m_oleObject.get(), DIID_DWebBrowserEvents2, m_eventSink.get());

    // Changes nothing where the host has an owner already, as the main window does.
    m_ownsHost = NtWindowProc::setOwnerComponent(host.hwnd(), static_cast<INtWindowComponent*>(this));
}

NtWebBrowserBackend::~NtWebBrowserBackend()
{
    // close runs first, so every COM object is released before OLE is uninitialized for this
    // thread.
    close();
    if (m_oleInitialized)
        OleUninitialize();
}

void* NtWebBrowserBackend::queryInterface(const InterfaceId& id)
{
    // Interface ids compare by address; the caller receives the added reference.
    if (&id == &iid::NtWebBrowserBackend) {
        addRef();
        return this;
    }
    return NtWindowComponentBackend::queryInterface(id);
}

// Virtual so a subclass can supply its own helpers, though construction always uses these; each
// returns a new object with one reference.
NtComStorageStub* NtWebBrowserBackend::createStorage()
{
    return new NtComStorageStub();
}

NtOleInPlaceFrameStub* NtWebBrowserBackend::createInPlaceFrame()
{
    // m_hostWindow is set in the initializer list, so the frame gets the real host here.
    return new NtOleInPlaceFrameStub(m_hostWindow);
}

NtOleSiteStub* NtWebBrowserBackend::createClientSite()
{
    // The site and listener hold a raw pointer back to this backend; close detaches both.
    return new NtOleSiteStub(this);
}

NtBrowserEventsListener* NtWebBrowserBackend::createEventSink()
{
    return new NtBrowserEventsListener(this);
}

void NtWebBrowserBackend::handleMessage(NtWindowMessage& message)
{
    // The owner slot goes with the window's dispatcher, and nothing may be
    // sent to the window from its clean-up, which may close this backend.
    if (message.message == WM_NCDESTROY && message.hwnd == m_hostWindow)
        m_ownsHost = false;
    // The loop passes its MSG in lParam; a null lParam falls through to the ordinary handling
    // below.
    if (message.message == NtControlMessage && message.wParam == NtControl::PreTranslate && message.lParam) {
        // A message the control takes is neither translated nor dispatched by the loop.
        message.result = translateAccelerator(reinterpret_cast<MSG*>(message.lParam)) ? 1 : 0;
        message.handled = true;
        return;
    }
    if (isKeyboardMessage(message.message) || isMouseMessage(message.message)) {
        // Other keyboard and mouse messages at the host also go to the control, with time and
        // cursor position filled in; the result is ignored and the message stays unhandled, so the
        // window still processes it.
        MSG msg{message.hwnd, message.message, message.wParam, message.lParam, GetTickCount(), {}};
        GetCursorPos(&msg.pt);
        translateAccelerator(&msg);
    }
}

bool NtWebBrowserBackend::translateAccelerator(MSG* msg)
{
    // Null when there is no control, so nothing is offered after close or a failed creation.
    const ComPtr<IOleInPlaceActiveObject> active(webBrowser());
    if (!active || !msg)
        return false;
    // Only plain Ctrl+key, without Shift or Alt, is filtered: Ctrl+P with m_suppressPrint set
    // returns true and never reaches the control, while Ctrl+Shift+P passes on.
    if (msg->message == WM_KEYDOWN && isKeyDown(VK_CONTROL) && !isKeyDown(VK_SHIFT) && !isKeyDown(VK_MENU)) {
        switch (msg->wParam) {
        case 'F':
            if (m_suppressFind)
                return true;
            break;
        case 'L':
        case 'N':
        case 'O':
        case 'S':
            if (m_suppressFileKeys)
                return true;
            break;
        case 'P':
            if (m_suppressPrint)
                return true;
            break;
        default:
            break;
        }
    }
    // Only an accepted key is taken: a control that answers errors must not
    // swallow every message of the thread.
    return active->TranslateAccelerator(msg) == S_OK;
}

void NtWebBrowserBackend::close()
{
    // Only a live control needs the OLE teardown; the rest runs regardless, so a second close,
    // such as the destructor's after an explicit one, only resets empty members.
    if (const ComPtr<IWebBrowser2> browser = webBrowser()) {
        // Events are cut first so no callback fires while the control is being taken down.
        m_events.unadvise();
        const ComPtr<IOleInPlaceObject> inPlace(browser);
        browser->Stop();
        browser->put_Visible(VARIANT_FALSE);
        if (inPlace)
            inPlace->InPlaceDeactivate();
        m_oleObject->DoVerb(OLEIVERB_HIDE, nullptr, static_cast<IOleClientSite*>(m_site.get()), 0, m_hostWindow,
                            nullptr);
        m_oleObject->Close(OLECLOSE_NOSAVE);
        OleSetContainedObject(m_oleObject.get(), FALSE);
        m_oleObject->SetClientSite(nullptr);
        // Drops outside connections to the object so they no longer hold it.
        CoDisconnectObject(m_oleObject.get(), 0);
    }
    // Whatever still holds the site or the listener reaches no backend from now on.
    if (m_site)
        m_site->detach();
    if (m_eventSink)
        m_eventSink->detach();
    // The slot is cleared only when this backend set it and the window still exists; after
    // WM_NCDESTROY handleMessage has already cleared m_ownsHost.
    if (m_ownsHost && IsWindow(m_hostWindow))
        NtWindowProc::setOwnerComponent(m_hostWindow, static_cast<INtWindowComponent*>(nullptr));
    m_ownsHost = false;
    m_oleObject.reset();
    m_site.reset();
    m_frame.reset();
    m_storage.reset();
    m_eventSink.reset();
    // A null host makes the WM_NCDESTROY check in handleMessage match no window from now on.
    m_hostWindow = nullptr;
}

void NtWebBrowserBackend::onBeforeNavigate2(BeforeNavigateArgs& args)
{
    // Handlers get args by reference, so whatever they set stays in args for the caller.
    m_beforeNavigate2(args);
}

void NtWebBrowserBackend::invokeWithHandle(Callback<NtWebBrowser&>& callback)
{
    // The handle keeps the backend alive during the call.
    NtWebBrowser browser(SPtr<NtWebBrowserBackend>::adopt(
        static_cast<NtWebBrowserBackend*>(queryInterface(iid::NtWebBrowserBackend))));
    callback(browser);
}

void NtWebBrowserBackend::onDownloadBegin()
{
    invokeWithHandle(m_downloadBegin);
}

void NtWebBrowserBackend::onDownloadComplete()
{
    invokeWithHandle(m_downloadComplete);
}

// url is taken by value, giving the callbacks a copy they may change.
void NtWebBrowserBackend::onDocumentComplete(std::wstring url)
{
    m_documentComplete(url);
}

void NtWebBrowserBackend::onNavigateComplete2(std::wstring url)
{
    m_navigateComplete2(url);
}

void NtWebBrowserBackend::onTitleChange(const std::wstring& title)
{
    // Stored before the callbacks run, so title() already gives the new title inside them.
    m_title = title;
    m_titleChange(m_title);
}

ComPtr<IWebBrowser2> NtWebBrowserBackend::webBrowser() const
{
    // Empty whenever m_oleObject is, which turns every method starting from here into a failure
    // after close or failed creation.
    return ComPtr<IWebBrowser2>(m_oleObject);
}

HRESULT NtWebBrowserBackend::navigate(const StringRef& url, uint32_t flags)
{
    const ComPtr<IWebBrowser2> browser = webBrowser();
    if (!browser)
        return E_POINTER;
    // The flags travel as a VARIANT; target frame, post data and headers are left out.
    Variant navigateFlags(flags);
    return browser->Navigate(url.toBstr().get(), navigateFlags.get(), nullptr, nullptr, nullptr);
}

ComPtr<IHTMLDocument2> NtWebBrowserBackend::document() const
{
    const ComPtr<IWebBrowser2> browser = webBrowser();
    if (!browser)
        return {};
    ComPtr<IDispatch> document;
    // Any failure or a page that is no HTML document gives null.
    if (FAILED(browser->get_Document(document.put())))
        return {};
    return ComPtr<IHTMLDocument2>(document);
}

bool NtWebBrowserBackend::resize(int32_t width, int32_t height)
{
    const ComPtr<IWebBrowser2> browser = webBrowser();
    if (!browser)
        return false;
    // Both sizes are always attempted; true only when both succeeded.
    const bool widthSet = SUCCEEDED(browser->put_Width(width));
    const bool heightSet = SUCCEEDED(browser->put_Height(height));
    return widthSet && heightSet;
}

bool NtWebBrowserBackend::resize(uint32_t packedSize)
{
    // Each side is 0 to 65535: 0x01E00280 gives width 640 and height 480.
    return resize(static_cast<int32_t>(LOWORD(packedSize)), static_cast<int32_t>(HIWORD(packedSize)));
}

std::wstring NtWebBrowserBackend::locationUrl() const
{
    const ComPtr<IWebBrowser2> browser = webBrowser();
    if (!browser)
        return {};
    Bstr url;
    // A failing call gives an empty string, like a missing control.
    if (FAILED(browser->get_LocationURL(url.put())))
        return {};
    return url.toWString();
}

ComPtr<IHTMLDocument2> NtWebBrowserBackend::openBlankDocument()
{
    // navNoHistory keeps about:blank out of the history.
    if (FAILED(navigate(L"about:blank", navNoHistory)))
        return {};
    return document();
}

HRESULT NtWebBrowserBackend::resetDocument()
{
    const ComPtr<IWebBrowser2> browser = webBrowser();
    if (!browser)
        return E_POINTER;
    const ComPtr<IHTMLDocument2> page = document();
    // Without a document the page is reset by loading about:blank; with one, document.open with
    // text/html and _self clears it in place, and a failing open falls back to Refresh.
    if (!page)
        return navigate(L"about:blank", 0);
    Variant name = Variant::fromText(L"_self");
    ComPtr<IDispatch> window;
    const HRESULT opened =
        page->open(StringRef(L"text/html").toBstr().get(), name.raw(), Variant().raw(), Variant().raw(), window.put());
    if (SUCCEEDED(opened))
        return opened;
    return browser->Refresh();
}

} // namespace qv4

#pragma once
// Hosts the system's WebBrowser control in a window as an embedded OLE object,
// turns its events into callbacks and feeds it the thread's keystrokes for its
// accelerators. A component of the host window; made only by makeComponent
// (through NtWebBrowser::create).
#include "qv4/core/StringRef.h"
#include "qv4/nt/BeforeNavigateArgs.h"
#include "qv4/nt/Callback.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtEventConnection.h"
#include "qv4/nt/NtWindowComponentBackend.h"

#include <windows.h>
#include <exdisp.h>
#include <mshtml.h>
#include <oleidl.h>

#include <cstdint>
#include <string>

namespace qv4 {

class NtBrowserEventsListener;
class NtComStorageStub;
class NtOleInPlaceFrameStub;
class NtOleSiteStub;
class NtWebBrowser;

// Creates the browser control for a backend: OleCreate of the WebBrowser class
// by default. Tests put a stand-in control in its place.
using BrowserControlFactory = HRESULT (*)(IOleClientSite* site, IStorage* storage, IOleObject** control);
// Gives the factory used before.
BrowserControlFactory setBrowserControlFactory(BrowserControlFactory factory);

class NtWebBrowserBackend : public NtWindowComponentBackend {
public:
    explicit NtWebBrowserBackend(const NtWindow& host);
    ~NtWebBrowserBackend() override;

    // Answers "NtWebBrowserBackend" with itself and a reference.
    void* queryInterface(const InterfaceId& id) override;
    void handleMessage(NtWindowMessage& message) override;

    virtual NtComStorageStub* createStorage();
    virtual NtOleInPlaceFrameStub* createInPlaceFrame();
    virtual NtOleSiteStub* createClientSite();
    virtual NtBrowserEventsListener* createEventSink();
    // Gives msg to the control's accelerators, except the find, file and print
    // shortcuts, which are swallowed. True when the message was taken.
    virtual bool translateAccelerator(MSG* msg);
    // Takes the control down; the backend then has none.
    virtual void close();

    // The control's events, called by the events listener.
    virtual void onBeforeNavigate2(BeforeNavigateArgs& args);
    virtual void onDownloadBegin();
    virtual void onDownloadComplete();
    virtual void onDocumentComplete(std::wstring url);
    virtual void onNavigateComplete2(std::wstring url);
    virtual void onTitleChange(const std::wstring& title);

    // Null without a control.
    ComPtr<IWebBrowser2> webBrowser() const;
    // E_POINTER without a control.
    HRESULT navigate(const StringRef& url, uint32_t flags);
    // Null without a control or an HTML document.
    ComPtr<IHTMLDocument2> document() const;
    bool resize(int32_t width, int32_t height);
    // Width in the low 16 bits, height in the high 16 bits.
    bool resize(uint32_t packedSize);
    std::wstring locationUrl() const;
    ComPtr<IHTMLDocument2> openBlankDocument();
    HRESULT resetDocument();

    // S_FALSE until the control was created, then the result of creating it.
    HRESULT creationStatus() const { return m_creationStatus; }
    HWND hostWindow() const { return m_hostWindow; }
    const std::wstring& title() const { return m_title; }
    const ComPtr<IOleObject>& oleObject() const { return m_oleObject; }
    const ComPtr<NtOleInPlaceFrameStub>& inPlaceFrame() const { return m_frame; }
    const ComPtr<NtOleSiteStub>& clientSite() const { return m_site; }
    const ComPtr<NtBrowserEventsListener>& eventSink() const { return m_eventSink; }
    const NtEventConnection& events() const { return m_events; }

private:
    // The handle hands out the callback slots.
    friend class NtWebBrowser;

    void createControl(const NtWindow& host);
    void invokeWithHandle(Callback<NtWebBrowser&>& callback);

    Callback<BeforeNavigateArgs&> m_beforeNavigate2;
    Callback<NtWebBrowser&> m_downloadBegin;
    Callback<NtWebBrowser&> m_downloadComplete;
    Callback<std::wstring&> m_documentComplete;
    Callback<std::wstring&> m_navigateComplete2;
    Callback<std::wstring&> m_titleChange;
    HWND m_hostWindow;
    std::wstring m_title;
    HRESULT m_creationStatus = S_FALSE;
    bool m_suppressFind = true;
    bool m_suppressFileKeys = true;
    bool m_suppressPrint = true;
    ComPtr<IOleObject> m_oleObject;
    ComPtr<NtComStorageStub> m_storage;
    ComPtr<NtOleSiteStub> m_site;
    ComPtr<NtOleInPlaceFrameStub> m_frame;
    ComPtr<NtBrowserEventsListener> m_eventSink;
    NtEventConnection m_events;
    // OleUninitialize is owed only for a successful OleInitialize.
    bool m_oleInitialized = false;
    // The backend made itself the owner of a host that had none.
    bool m_ownsHost = false;
};

} // namespace qv4

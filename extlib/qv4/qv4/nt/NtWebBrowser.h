#pragma once
// The handle through which application code drives an embedded browser:
// navigation, size, callbacks, and the page's elements by id. An empty handle
// is safe to use: every operation then reports a failure or gives nothing.
#include "qv4/core/SPtr.h"
#include "qv4/core/StringRef.h"
#include "qv4/nt/BeforeNavigateArgs.h"
#include "qv4/nt/Callback.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtHtmlDocument.h"
#include "qv4/nt/NtHtmlElement.h"
#include "qv4/nt/NtWebBrowserBackend.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace qv4 {

class NtWebBrowser {
public:
    NtWebBrowser() = default;
    explicit NtWebBrowser(SPtr<NtWebBrowserBackend> backend) : m_backend(std::move(backend)) {}

    // A browser filling the host's client area, as a component of the host
    // window; empty when host is no window.
    static NtWebBrowser create(HWND host);
    // A browser in a new child window of its own at rect.
    static NtWebBrowser createChild(HWND parent, const RECT& rect);
    static NtWebBrowser createChild(HWND parent, const RECT& rect, const StringRef& url);

    const SPtr<NtWebBrowserBackend>& backend() const { return m_backend; }
    explicit operator bool() const { return static_cast<bool>(m_backend); }
    // Drops this handle's hold on the backend.
    void reset() { m_backend.reset(); }

    // S_OK once the control was created; E_POINTER for an empty handle.
    HRESULT creationStatus() const;
    std::wstring locationUrl() const;
    NtHtmlDocument document() const;
    // The page's script window (confirm, running script).
    NtHtmlWindow htmlWindow() const;
    // The n-th element (1 the first) in document order with exactly that id.
    NtHtmlElement getElementById(const StringRef& id, int32_t n) const;
    // The element's class text holds name as a substring.
    bool hasClass(const StringRef& id, const StringRef& name) const;
    std::wstring innerHtml(const StringRef& id) const;
    std::wstring innerText(const StringRef& id) const;
    NtHtmlElement body() const;
    // The first <html> element of the page.
    NtHtmlElement htmlElement() const;
    ComPtr<IWebBrowser2> webBrowser() const;
    ComPtr<IOleObject> oleObject() const;
    ComPtr<IOleInPlaceFrame> inPlaceFrame() const;
    HWND hostWindow() const;

    HRESULT navigate(const StringRef& url, uint32_t flags);
    bool resize(int32_t width, int32_t height);

    // Each acts on the first element with the id: E_POINTER when there is
    // none (E_NOINTERFACE for showElement), and setInnerText gives E_FAIL
    // when there is no document at all.
    HRESULT setInnerHtml(const StringRef& id, const StringRef& html);
    HRESULT setInnerText(const StringRef& id, const StringRef& text);
    HRESULT showElement(const StringRef& id, bool show);
    // Adds name to the class text, or removes every occurrence of it, as a
    // substring rather than a word; S_OK without writing when nothing changes.
    HRESULT setElementClass(const StringRef& id, const StringRef& name, bool present);

    HRESULT clearDocument();
    HRESULT setTextSelection(bool allow);
    NtHtmlDocument openBlankDocument();
    NtHtmlDocument writeDocument(const StringRef& text);

    // The callback slots; null for an empty handle.
    Callback<BeforeNavigateArgs&>* onBeforeNavigate() const;
    Callback<NtWebBrowser&>* onDownloadComplete() const;
    Callback<NtWebBrowser&>* onDownloadBegin() const;
    Callback<std::wstring&>* onDocumentComplete() const;
    Callback<std::wstring&>* onNavigateComplete() const;

private:
    SPtr<NtWebBrowserBackend> m_backend;
};

} // namespace qv4

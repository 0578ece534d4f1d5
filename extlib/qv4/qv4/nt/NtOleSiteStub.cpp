/*
 * Implements the site through which the embedded browser control reaches its host: the client
 * site, the in-place site and the two document host UI interfaces, all on one reference-counted
 * object. Window, frame and layout queries are answered from the backend pointer, which detach()
 * can clear. Each of those methods therefore checks the pointer and falls back to null windows,
 * zero rectangles and E_FAIL. Most other calls are no-ops returning S_OK, E_NOTIMPL or S_FALSE,
 * and out-pointers that are not filled are set to null through writeNull.
 */
#include "qv4/nt/NtOleSiteStub.h"

#include "qv4/nt/NtOleInPlaceFrameStub.h"
#include "qv4/nt/NtWebBrowserBackend.h"

namespace qv4 {

namespace {

// Clears an optional out-pointer and returns the given code, so after a refusal the caller never
// sees an uninitialized interface pointer.
template <class T>
HRESULT writeNull(T** out, HRESULT answer)
{
    if (out)
        *out = nullptr;
    return answer;
}

// Gives a zero rectangle when there is no window, and the window's client area otherwise.
RECT clientRectOf(HWND window)
{
    RECT rect{};
    if (window)
        GetClientRect(window, &rect);
    return rect;
}

} // namespace

HRESULT STDMETHODCALLTYPE NtOleSiteStub::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Each cast adjusts the pointer to that base's subobject. Returning this uncast would hand out
    // the wrong vtable for the later bases.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
        *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleInPlaceSite)
        *out = static_cast<IOleInPlaceSite*>(this);
    else if (iid == IID_IDocHostUIHandler)
        *out = static_cast<IDocHostUIHandler*>(this);
    else if (iid == __uuidof(IDocHostShowUI))
        *out = static_cast<IDocHostShowUI*>(this);
    else
        return writeNull(out, E_NOINTERFACE);
    // AddRef runs only on success, because the failing branch has already returned.
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE NtOleSiteStub::AddRef()
{
    return ++m_refs;
}

ULONG STDMETHODCALLTYPE NtOleSiteStub::Release()
{
    const ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

// IOleClientSite

HRESULT STDMETHODCALLTYPE NtOleSiteStub::SaveObject()
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    return writeNull(moniker, E_NOTIMPL);
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::GetContainer(IOleContainer** container)
{
    return writeNull(container, E_NOINTERFACE);
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::ShowObject()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::OnShowWindow(WINBOOL)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::RequestNewObjectLayout()
{
    return E_NOTIMPL;
}

// IOleInPlaceSite

HRESULT STDMETHODCALLTYPE NtOleSiteStub::GetWindow(HWND* window)
{
    // A detached site still writes the out-parameter, but with a null window, and returns E_FAIL.
    if (window)
        *window = m_backend ? m_backend->hostWindow() : nullptr;
    return m_backend ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::ContextSensitiveHelp(WINBOOL)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::CanInPlaceActivate()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::OnInPlaceActivate()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::OnUIActivate()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                                          LPRECT position, LPRECT clip,
                                                          LPOLEINPLACEFRAMEINFO frameInfo)
{
    // The frame is owned by the backend. The extra AddRef gives the caller its own reference, as
    // the out-parameter convention requires.
    NtOleInPlaceFrameStub* ownFrame = m_backend ? m_backend->inPlaceFrame().get() : nullptr;
    const HWND host = m_backend ? m_backend->hostWindow() : nullptr;
    if (frame) {
        *frame = ownFrame;
        if (ownFrame)
            ownFrame->AddRef();
    }
    // There is no separate document window; the frame serves as the UI window.
    if (document)
        *document = nullptr;
    // Position and clip are both the whole host client area, so the control fills the host. A
    // detached site gives a zero rectangle.
    const RECT client = clientRectOf(host);
    if (position)
        *position = client;
    if (clip)
        *clip = client;
    // The frame info names the host as the frame window and lists no accelerators.
    if (frameInfo) {
        frameInfo->fMDIApp = FALSE;
        frameInfo->hwndFrame = host;
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
    }
    return m_backend ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::Scroll(SIZE)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::OnUIDeactivate(WINBOOL)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::OnInPlaceDeactivate()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::DiscardUndoState()
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::DeactivateAndUndo()
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::OnPosRectChange(LPCRECT position)
{
    // Always returns S_OK: a detached site, a missing control or a null rectangle is ignored.
    if (!m_backend || !m_backend->oleObject() || !position)
        return S_OK;
    // The new rectangle is used for both position and clip, matching GetWindowContext.
    const ComPtr<IOleInPlaceObject> inPlace(m_backend->oleObject());
    if (inPlace)
        inPlace->SetObjectRects(position, position);
    return S_OK;
}

// IDocHostUIHandler

HRESULT STDMETHODCALLTYPE NtOleSiteStub::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*)
{
    // Shown: the page has no context menu.
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::GetHostInfo(DOCHOSTUIINFO* info)
{
    if (!info)
        return E_POINTER;
    info->cbSize = sizeof(DOCHOSTUIINFO);
    // Disables the help menu, drops the 3-D border and asks for themed controls.
    info->dwFlags = DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_THEME;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                                IOleInPlaceFrame*, IOleInPlaceUIWindow*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::HideUI()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::UpdateUI()
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::EnableModeless(WINBOOL)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::OnDocWindowActivate(WINBOOL)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::OnFrameWindowActivate(WINBOOL)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::TranslateAccelerator(LPMSG, const GUID*, DWORD)
{
    // S_FALSE leaves the key for the browser to handle.
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::GetOptionKeyPath(LPOLESTR* key, DWORD)
{
    // No key of our own: the browser's defaults apply.
    return writeNull(key, S_OK);
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::GetDropTarget(IDropTarget*, IDropTarget** target)
{
    return writeNull(target, E_NOTIMPL);
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::GetExternal(IDispatch** external)
{
    return writeNull(external, E_NOTIMPL);
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::TranslateUrl(DWORD, LPWSTR, LPWSTR* url)
{
    return writeNull(url, E_NOTIMPL);
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::FilterDataObject(IDataObject*, IDataObject** result)
{
    return writeNull(result, E_NOTIMPL);
}

// IDocHostShowUI

HRESULT STDMETHODCALLTYPE NtOleSiteStub::ShowMessage(HWND window, LPOLESTR text, LPOLESTR caption, DWORD type,
                                                     LPOLESTR, DWORD, LRESULT* result)
{
    // A null text or caption is shown as empty, and the box uses the type flags as the page gave
    // them.
    const int answer = MessageBoxW(window, text ? text : L"", caption ? caption : L"", type);
    // The id of the pressed button goes back to the page, so a confirm box learns whether OK or
    // Cancel was chosen.
    if (result)
        *result = answer;
    // S_OK tells the browser that the message was shown here, so it shows no box of its own.
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleSiteStub::ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*)
{
    return E_NOTIMPL;
}

} // namespace qv4

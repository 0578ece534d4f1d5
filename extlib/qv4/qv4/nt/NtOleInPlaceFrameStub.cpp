/*
 * Implements the frame object that a browser control asks its container for, as a COM object with
 * its own reference count. The count starts at 1 for the creator, and Release deletes the object
 * when it reaches zero. GetWindow hands out the host window. Menu, status and activation calls are
 * accepted and ignored with S_OK, border negotiation answers E_NOTIMPL, and accelerators are never
 * consumed.
 */
#include "qv4/nt/NtOleInPlaceFrameStub.h"

namespace qv4 {

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // All four interfaces lie on one single-inheritance chain, so the same pointer serves for each
    // of them.
    if (iid == IID_IUnknown || iid == IID_IOleWindow || iid == IID_IOleInPlaceUIWindow ||
        iid == IID_IOleInPlaceFrame) {
        *out = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE NtOleInPlaceFrameStub::AddRef()
{
    return ++m_refs;
}

ULONG STDMETHODCALLTYPE NtOleInPlaceFrameStub::Release()
{
    // The count is copied before delete, so the return value is never read from freed memory.
    const ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::GetWindow(HWND* window)
{
    // Reports S_OK even for a null out-pointer; the window given is the one passed at
    // construction.
    if (window)
        *window = m_host;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::ContextSensitiveHelp(WINBOOL)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::GetBorder(LPRECT border)
{
    // The border is zeroed before refusing, so a caller that ignores the error reads an empty
    // rectangle.
    if (border)
        *border = RECT{};
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::RequestBorderSpace(LPCBORDERWIDTHS)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::SetBorderSpace(LPCBORDERWIDTHS)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::SetMenu(HMENU, HOLEMENU, HWND)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::RemoveMenus(HMENU)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::SetStatusText(LPCOLESTR)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::EnableModeless(WINBOOL)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtOleInPlaceFrameStub::TranslateAccelerator(LPMSG, WORD)
{
    // S_FALSE tells the control that the message was not translated here.
    return S_FALSE;
}

} // namespace qv4

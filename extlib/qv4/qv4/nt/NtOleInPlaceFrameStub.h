#pragma once
// The in-place frame an OLE container offers its control: the host window,
// with no menus, borders or accelerators of its own.
#include <windows.h>
#include <oleidl.h>

namespace qv4 {

class NtOleInPlaceFrameStub final : public IOleInPlaceFrame {
public:
    explicit NtOleInPlaceFrameStub(HWND host) : m_host(host) {}
    NtOleInPlaceFrameStub(const NtOleInPlaceFrameStub&) = delete;
    NtOleInPlaceFrameStub& operator=(const NtOleInPlaceFrameStub&) = delete;

    // IUnknown: answers IUnknown, IOleWindow, IOleInPlaceUIWindow and
    // IOleInPlaceFrame; the count is not interlocked (user-interface thread).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override;
    // IOleInPlaceUIWindow
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT border) override;
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override;
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override;
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override;
    // IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override;
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override;
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override;
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override;
    HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override;

private:
    ~NtOleInPlaceFrameStub() = default;

    ULONG m_refs = 1;
    HWND m_host;
};

} // namespace qv4

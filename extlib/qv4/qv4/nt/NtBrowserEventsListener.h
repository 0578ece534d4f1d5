#pragma once
// Receives the browser control's DWebBrowserEvents2 and hands the ones the
// library uses to its backend.
#include <windows.h>
#include <oaidl.h>

namespace qv4 {

class NtWebBrowserBackend;

class NtBrowserEventsListener final : public IDispatch {
public:
    // The backend is not counted: it owns the listener and detaches it on closing.
    explicit NtBrowserEventsListener(NtWebBrowserBackend* backend) : m_backend(backend) {}
    NtBrowserEventsListener(const NtBrowserEventsListener&) = delete;
    NtBrowserEventsListener& operator=(const NtBrowserEventsListener&) = delete;

    // From now on events reach nobody.
    void detach() { m_backend = nullptr; }

    // IUnknown: answers IUnknown, IDispatch and DWebBrowserEvents2. The count
    // is not interlocked (user-interface thread).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override;
    // One event; E_NOTIMPL for an event the library does not use.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argumentError) override;

private:
    ~NtBrowserEventsListener() = default;

    void beforeNavigate2(NtWebBrowserBackend& backend, const DISPPARAMS& params);

    ULONG m_refs = 1;
    NtWebBrowserBackend* m_backend;
};

} // namespace qv4

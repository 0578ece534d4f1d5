/*
 * Receives the browser control's events as IDispatch::Invoke calls and turns their VARIANT
 * arguments into plain strings, flags and byte ranges for the backend. Invoke picks the event by
 * DISPID, checks the argument count before reading any index, and calls the matching backend
 * handler. BeforeNavigate2 is unpacked by beforeNavigate2 into a BeforeNavigateArgs, whose cancel
 * flag is written back to the browser. The helpers read only arguments passed by reference to a
 * VARIANT, and the object counts its own references and deletes itself when the last is released.
 */
#include "qv4/nt/NtBrowserEventsListener.h"

#include "qv4/nt/NtWebBrowserBackend.h"
#include "qv4/nt/Variant.h"

#include <exdisp.h>
#include <exdispid.h>

namespace qv4 {

namespace {

constexpr VARTYPE kVariantReference = VT_BYREF | VT_VARIANT;

// The VARIANT an argument passed by reference points to, or null.
const VARIANT* targetOf(const VARIANT& argument)
{
    // Any other type, including a value passed directly, gives null, so callers fall back to empty
    // results.
    return argument.vt == kVariantReference ? argument.pvarVal : nullptr;
}

// A URL argument: the BSTR of the VARIANT it points to; empty otherwise.
std::wstring urlOf(const VARIANT& argument)
{
    const VARIANT* target = targetOf(argument);
    if (!target || target->vt != VT_BSTR)
        return {};
    return bstrToWstring(target->bstrVal);
}

std::wstring textOf(const VARIANT& argument)
{
    const VARIANT* target = targetOf(argument);
    return target ? Variant(*target).toString() : std::wstring();
}

// The POST body: a byte array, reached through one more reference when the
// browser passes it so.
void readPostData(const VARIANT& argument, BeforeNavigateArgs& args)
{
    const VARIANT* data = targetOf(argument);
    if (data && data->vt == kVariantReference)
        data = data->pvarVal;
    if (!data || data->vt != (VT_ARRAY | VT_UI1))
        return;
    const SAFEARRAY* bytes = data->parray;
    if (!bytes || bytes->cDims < 1 || bytes->cbElements < 1 || !bytes->pvData)
        return;
    args.postDataBegin = static_cast<const uint8_t*>(bytes->pvData);
    // The range is the element size times the count of the first dimension, so 12 elements of 1
    // byte give 12 bytes. It points into the browser's array and is not copied.
    args.postDataEnd = args.postDataBegin + static_cast<size_t>(bytes->cbElements) * bytes->rgsabound[0].cElements;
}

void cancelThrough(const VARIANT& argument)
{
    // Anything but a non-null reference to a VARIANT_BOOL is left alone.
    if (argument.vt == (VT_BYREF | VT_BOOL) && argument.pboolVal)
        *argument.pboolVal = VARIANT_TRUE;
}

} // namespace

HRESULT STDMETHODCALLTYPE NtBrowserEventsListener::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // All three interfaces are answered with the same IDispatch pointer.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE NtBrowserEventsListener::AddRef()
{
    return ++m_refs;
}

ULONG STDMETHODCALLTYPE NtBrowserEventsListener::Release()
{
    const ULONG refs = --m_refs;
    // The destructor is private, so the object ends only here.
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT STDMETHODCALLTYPE NtBrowserEventsListener::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtBrowserEventsListener::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtBrowserEventsListener::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids)
{
    for (UINT i = 0; ids && i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtBrowserEventsListener::Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* params,
                                                          VARIANT* result, EXCEPINFO*, UINT*)
{
    // The events give no result.
    if (result)
        VariantInit(result);
    // A call without arguments counts as one with none.
    const DISPPARAMS none{};
    const DISPPARAMS& arguments = params && params->rgvarg ? *params : none;
    const UINT count = arguments.cArgs;
    const VARIANT* rgvarg = arguments.rgvarg;

    // The handlers may drop the last reference to the backend or the listener.
    AddRef();
    // The local copy is taken once, so a detach() made by a handler does not change which backend
    // the rest of this event reaches.
    const SPtr<NtWebBrowserBackend> backend(m_backend);
    HRESULT answer = S_OK;
    switch (event) {
    case DISPID_DOWNLOADCOMPLETE:
        if (backend)
            backend->onDownloadComplete();
        break;
    case DISPID_DOWNLOADBEGIN:
        if (backend)
            backend->onDownloadBegin();
        break;
    case DISPID_PROGRESSCHANGE:
        break;
    case DISPID_TITLECHANGE:
        if (backend)
            backend->onTitleChange(count >= 1 ? Variant(rgvarg[0]).toString() : std::wstring());
        break;
    case DISPID_BEFORENAVIGATE2:
        // Six arguments are needed because beforeNavigate2 reads indexes 0 to 5.
        if (backend && count >= 6)
            beforeNavigate2(*backend, arguments);
        break;
    case DISPID_NAVIGATECOMPLETE2:
        if (backend && count >= 1)
            backend->onNavigateComplete2(urlOf(rgvarg[0]));
        break;
    case DISPID_DOCUMENTCOMPLETE:
        if (backend && count >= 1)
            backend->onDocumentComplete(urlOf(rgvarg[0]));
        break;
    // The new window is refused even with no backend attached; in the reversed order, index 3 is
    // the cancel flag.
    case DISPID_NEWWINDOW3:
        // No page opens a window of its own.
        if (count >= 4)
            cancelThrough(rgvarg[3]);
        break;
    // Unknown events get E_NOTIMPL here, while the progress event, which is known and ignored,
    // gets S_OK.
    default:
        answer = E_NOTIMPL;
    }
    Release();
    return answer;
}

// The arguments come in reverse order: [6] the browser, [5] URL, [4] flags,
// [3] target frame, [2] POST data, [1] headers, [0] cancel.
void NtBrowserEventsListener::beforeNavigate2(NtWebBrowserBackend& backend, const DISPPARAMS& params)
{
    const VARIANT* rgvarg = params.rgvarg;
    BeforeNavigateArgs args;
    args.url = urlOf(rgvarg[5]);
    // The cursor spans the buffer of args.url, so it is set after url, and url must not change
    // afterwards.
    args.urlCursor = TextCursor<wchar_t>(args.url.data(), args.url.data() + args.url.size());
    args.headers = textOf(rgvarg[1]);
    readPostData(rgvarg[2], args);
    args.targetFrame = textOf(rgvarg[3]);
    const VARIANT* flags = targetOf(rgvarg[4]);
    // Only the lowest bit of the flags is looked at.
    args.navigateFlag = flags && flags->vt == VT_I4 && (flags->lVal & 1) != 0;
    args.cancel = false;
    backend.onBeforeNavigate2(args);
    if (args.cancel)
        cancelThrough(rgvarg[0]);
}

} // namespace qv4

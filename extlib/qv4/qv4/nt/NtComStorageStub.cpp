/*
 * Gives the browser control an IStorage that holds nothing. Every stream, storage and enumeration
 * request fails with E_NOTIMPL and a cleared out pointer, and SetClass succeeds without storing
 * the class id. Stat answers an empty STATSTG with E_NOTIMPL. The reference count starts at 1 for
 * the creator, and the object deletes itself in Release when the count reaches 0.
 */
#include "qv4/nt/NtComStorageStub.h"

namespace qv4 {

namespace {

template <class T>
HRESULT notImplemented(T** out)
{
    // The out pointer is cleared so a caller that ignores the failure never reads a stale value.
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

} // namespace

HRESULT STDMETHODCALLTYPE NtComStorageStub::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Both interfaces get the same IStorage pointer, with a reference added for the caller.
    if (iid == IID_IUnknown || iid == IID_IStorage) {
        *out = static_cast<IStorage*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE NtComStorageStub::AddRef()
{
    return ++m_refs;
}

ULONG STDMETHODCALLTYPE NtComStorageStub::Release()
{
    const ULONG refs = --m_refs;
    // Only Release can end the object, since the destructor is private.
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream** stream)
{
    return notImplemented(stream);
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream** stream)
{
    return notImplemented(stream);
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** storage)
{
    return notImplemented(storage);
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD,
                                                        IStorage** storage)
{
    return notImplemented(storage);
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::CopyTo(DWORD, const IID*, SNB, IStorage*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::Commit(DWORD)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::Revert()
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** elements)
{
    return notImplemented(elements);
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::DestroyElement(const OLECHAR*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::RenameElement(const OLECHAR*, const OLECHAR*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                                                            const FILETIME*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::SetClass(REFCLSID)
{
    // Succeeds so the control's call goes through; the class id is not kept.
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::SetStateBits(DWORD, DWORD)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE NtComStorageStub::Stat(STATSTG* stat, DWORD)
{
    // The structure is zeroed so no field is left unset for a caller that reads it despite the
    // failure.
    if (stat)
        *stat = STATSTG{};
    return E_NOTIMPL;
}

} // namespace qv4

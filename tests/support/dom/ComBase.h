#pragma once
// Building blocks of the stand-in's COM objects. They are written against the
// C binding of the interfaces (CINTERFACE), where a vtable is a struct of
// named function pointers: every slot starts as a stub answering E_NOTIMPL and
// the operations the stand-in offers are set by name, so an object carries only
// what the code under test calls.
#if !defined(CINTERFACE) || !defined(CONST_VTABLE)
#error "define CINTERFACE and CONST_VTABLE before any include in the stand-in's COM files"
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstring>
#include <string>
#include <string_view>

namespace fakedom {

class ComObject {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    ULONG addRef() { return ++m_refs; }
    ULONG release()
    {
        const ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    // Writes the interface with a reference added, or null and E_NOINTERFACE.
    HRESULT queryInterface(REFIID iid, void** out)
    {
        if (!out)
            return E_POINTER;
        *out = findInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        addRef();
        return S_OK;
    }

protected:
    virtual void* findInterface(REFIID iid) = 0;

private:
    ULONG m_refs = 1;  // the creator's
};

// One interface of an object: the interface (its vtable pointer) followed by
// the object it belongs to.
template <class Interface>
struct Face {
    Interface iface;
    ComObject* owner;
};

template <class Object, class Interface>
Object* objectOf(Interface* face)
{
    return static_cast<Object*>(reinterpret_cast<Face<Interface>*>(face)->owner);
}

HRESULT STDMETHODCALLTYPE notImplemented();

template <class Interface>
HRESULT STDMETHODCALLTYPE faceQueryInterface(Interface* face, REFIID iid, void** out)
{
    return reinterpret_cast<Face<Interface>*>(face)->owner->queryInterface(iid, out);
}

template <class Interface>
ULONG STDMETHODCALLTYPE faceAddRef(Interface* face)
{
    return reinterpret_cast<Face<Interface>*>(face)->owner->addRef();
}

template <class Interface>
ULONG STDMETHODCALLTYPE faceRelease(Interface* face)
{
    return reinterpret_cast<Face<Interface>*>(face)->owner->release();
}

// A vtable whose every slot answers E_NOTIMPL, except the IUnknown ones.
template <class Interface, class Vtbl>
Vtbl stubVtbl()
{
    static_assert(sizeof(Vtbl) % sizeof(void (*)()) == 0);
    Vtbl vtbl;
    const auto stub = reinterpret_cast<void (*)()>(&notImplemented);
    auto* slots = reinterpret_cast<unsigned char*>(&vtbl);
    for (size_t offset = 0; offset < sizeof(Vtbl); offset += sizeof(stub))
        std::memcpy(slots + offset, &stub, sizeof(stub));
    vtbl.QueryInterface = &faceQueryInterface<Interface>;
    vtbl.AddRef = &faceAddRef<Interface>;
    vtbl.Release = &faceRelease<Interface>;
    return vtbl;
}

// Text in and out of COM.
BSTR newBstr(std::wstring_view text);
std::wstring textOf(BSTR text);
// A VARIANT as text (booleans as "true"/"false"), empty when it has none.
std::wstring variantText(const VARIANT& value);
HRESULT writeText(BSTR* out, std::wstring_view text);

} // namespace fakedom

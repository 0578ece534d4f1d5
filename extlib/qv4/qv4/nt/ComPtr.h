#pragma once
// Owning holder of one COM interface pointer.
#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace qv4 {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Shares the pointer: one reference is added.
    ComPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    // Any other interface is asked for T; null when it does not give one.
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
    explicit ComPtr(U* other)
    {
        if (other)
            other->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&m_p));
    }
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
    explicit ComPtr(const ComPtr<U>& other) : ComPtr(other.get())
    {
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { reset(); }

    // Takes over a reference the caller owns (an out-parameter of a COM call).
    static ComPtr adopt(T* p)
    {
        ComPtr result;
        result.m_p = p;
        return result;
    }

    ComPtr& operator=(const ComPtr& other)
    {
        if (other.m_p)
            other.m_p->AddRef();
        reset();
        m_p = other.m_p;
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }

    void reset()
    {
        if (T* old = std::exchange(m_p, nullptr))
            old->Release();
    }
    // Releases what is held and gives the slot for a COM out-parameter.
    T** put()
    {
        reset();
        return &m_p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(m_p, nullptr); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const ComPtr& other) const { return m_p == other.m_p; }

private:
    T* m_p = nullptr;
};

} // namespace qv4

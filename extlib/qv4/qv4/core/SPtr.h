#pragma once
#include <cstddef>
#include <type_traits>
#include <utility>

#include "qv4/core/Object.h"

namespace qv4 {

// Owns one strong reference on a qv4 object (or holds null).
template <class T>
class SPtr {
public:
    SPtr() = default;
    SPtr(std::nullptr_t) {}
    // Adds a reference to a living object; use adopt() for a freshly made one.
    SPtr(T* object) : m_p(object) {
        if (m_p)
            retainObject(m_p);
    }
    SPtr(const SPtr& other) : SPtr(other.m_p) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SPtr(const SPtr<U>& other) : SPtr(other.get()) {}
    SPtr(SPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SPtr(SPtr<U>&& other) noexcept : m_p(other.detach()) {}
    ~SPtr() { reset(); }

    // Takes over the creator's reference of a new object without adding one.
    static SPtr adopt(T* object) {
        SPtr result;
        result.m_p = object;
        return result;
    }

    SPtr& operator=(const SPtr& other) {
        assign(other.m_p);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SPtr& operator=(const SPtr<U>& other) {
        assign(other.get());
        return *this;
    }
    SPtr& operator=(T* object) {
        assign(object);
        return *this;
    }
    SPtr& operator=(std::nullptr_t) {
        reset();
        return *this;
    }
    SPtr& operator=(SPtr&& other) noexcept {
        if (this != &other)
            replace(std::exchange(other.m_p, nullptr));
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SPtr& operator=(SPtr<U>&& other) noexcept {
        replace(other.detach());
        return *this;
    }

    // The holder reads null before the object is released, so code run by the
    // object's destruction never sees it through this holder.
    void reset() { replace(nullptr); }

    // Gives up ownership: the caller now owns the reference.
    T* detach() { return std::exchange(m_p, nullptr); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    bool operator==(const SPtr& other) const { return m_p == other.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

private:
    // Takes the new reference before the old one is released: the old object
    // may be the only thing keeping the new one alive.
    void assign(T* object) {
        if (object == m_p)
            return;
        if (object)
            retainObject(object);
        replace(object);
    }

    // Stores an owned reference and releases the previous one.
    void replace(T* owned) {
        T* old = std::exchange(m_p, owned);
        if (old)
            releaseObject(old);
    }

    T* m_p = nullptr;
};

// The interface `id` of `object` as an SPtr (null when not implemented). Only
// for interfaces whose lookup adds a reference.
template <class I>
SPtr<I> queryAs(Object* object, const InterfaceId& id) {
    if (!object)
        return nullptr;
    return SPtr<I>::adopt(static_cast<I*>(object->queryInterface(id)));
}

}  // namespace qv4

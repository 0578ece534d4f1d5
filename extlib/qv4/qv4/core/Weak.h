#pragma once
#include <cstddef>
#include <type_traits>
#include <utility>

#include "qv4/core/SPtr.h"
#include "qv4/core/WeakRefCounter.h"

namespace qv4 {

// Owns one reference on an object's weak-reference record, never on the object.
template <class T>
class Weak {
public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(T* object) : m_counter(object ? weakCounterOf(object) : nullptr) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Weak(const SPtr<U>& object) : Weak(static_cast<T*>(object.get())) {}
    Weak(const Weak& other) : m_counter(other.m_counter) {
        if (m_counter)
            m_counter->addRef();
    }
    Weak(Weak&& other) noexcept : m_counter(std::exchange(other.m_counter, nullptr)) {}
    ~Weak() { reset(); }

    Weak& operator=(const Weak& other) {
        if (other.m_counter != m_counter) {
            if (other.m_counter)
                other.m_counter->addRef();
            replace(other.m_counter);
        }
        return *this;
    }
    Weak& operator=(Weak&& other) noexcept {
        if (this != &other)
            replace(std::exchange(other.m_counter, nullptr));
        return *this;
    }

    void reset() { replace(nullptr); }

    // The object with a strong reference added, or null once it died. Only safe
    // while no other thread can drop the object's last strong reference.
    SPtr<T> lock() const {
        Object* target = m_counter ? m_counter->get() : nullptr;
        if (!target)
            return nullptr;
        if constexpr (std::is_same_v<T, Object>)
            return SPtr<T>(target);
        else
            return SPtr<T>(dynamic_cast<T*>(target));
    }

    bool expired() const { return !lock(); }

    // The record itself (null for a Weak made from null or from an object
    // that cannot be weakly referenced).
    IWeakRefCounter* counter() const { return m_counter; }

private:
    void replace(IWeakRefCounter* owned) {
        IWeakRefCounter* old = std::exchange(m_counter, owned);
        if (old)
            old->release();
    }

    IWeakRefCounter* m_counter = nullptr;
};

}  // namespace qv4

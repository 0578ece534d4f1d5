#pragma once
// A slot holding at most one callable that takes an A: a lambda, or a member
// function with its object. Invoking an empty slot does nothing; results of
// the callables are not used.
#include <cstdint>
#include <type_traits>
#include <utility>

namespace qv4 {

template <class A>
class Callback {
public:
    Callback() = default;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    ~Callback() { clear(); }

    // Destroys the callable held before, then holds this one.
    template <class F>
    void set(F&& callable)
    {
        using Functor = std::decay_t<F>;
        clear();
        m_functor = new Functor(std::forward<F>(callable));
        m_deleter = [](void* functor) { delete static_cast<Functor*>(functor); };
        m_trampoline = [](Callback& slot, Argument* argument, uint32_t mode) {
            if (mode == kDestroy)
                slot.m_deleter(slot.m_functor);
            else
                (*static_cast<Functor*>(slot.m_functor))(static_cast<A>(*argument));
        };
    }
    template <class T, class R>
    void set(T* object, R (T::*method)(A))
    {
        set([object, method](A argument) { (object->*method)(static_cast<A>(argument)); });
    }

    void clear()
    {
        if (auto trampoline = m_trampoline) {
            trampoline(*this, nullptr, kDestroy);
            m_trampoline = nullptr;
        }
        m_functor = nullptr;
        m_deleter = nullptr;
    }

    bool isEmpty() const { return m_trampoline == nullptr; }

    void operator()(A argument)
    {
        if (m_trampoline)
            m_trampoline(*this, &argument, kCall);
    }

private:
    using Argument = std::remove_reference_t<A>;
    static constexpr uint32_t kCall = 0;
    static constexpr uint32_t kDestroy = 1;

    void* m_functor = nullptr;
    void (*m_deleter)(void*) = nullptr;
    void (*m_trampoline)(Callback&, Argument*, uint32_t) = nullptr;
};

} // namespace qv4

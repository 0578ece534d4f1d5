#pragma once
#include <atomic>
#include <cstdint>
#include <utility>

#include "qv4/core/SPtr.h"
#include "qv4/core/WeakRefCounter.h"

namespace qv4 {

using ObjectDeleter = void (*)(Object*);

// The counting of a qv4 object implementing interface T (itself derived from
// Object). Destruction order: the concrete class and its members, then the
// weak references expire, then T; so until T is destroyed a Weak still locks.
template <class T>
class ObjectImpl : public T {
public:
    template <class... Args>
    explicit ObjectImpl(Args&&... args) : T(std::forward<Args>(args)...) {}
    ObjectImpl(const ObjectImpl&) = delete;
    ObjectImpl& operator=(const ObjectImpl&) = delete;
    ~ObjectImpl() override { expireWeakRefs(m_weakCounter); }

    void addRef() override { m_refCount.fetch_add(1); }

    // The last release puts the count back to 1 before the deleter runs, so a
    // reference taken and dropped during destruction cannot start another.
    void release() override {
        if (m_refCount.fetch_sub(1) != 1)
            return;
        m_refCount.fetch_add(1);
        if (m_deleter)
            m_deleter(this);
    }

    IWeakRefCounter* weakRefCounter() override { return acquireWeakRefCounter(m_weakCounter, this); }

    std::int64_t refCount() const { return m_refCount.load(); }

    // Set by the factory that made the object; objects whose owner ends their
    // life directly keep none and are never released to zero.
    void setDeleter(ObjectDeleter deleter) { m_deleter = deleter; }

private:
    IWeakRefCounter* m_weakCounter = nullptr;
    std::atomic<std::int64_t> m_refCount{1};
    ObjectDeleter m_deleter = nullptr;
};

// The deleter of every factory: destroys through the virtual destructor.
inline void deleteObject(Object* object) { delete object; }

// Creates T (an ObjectImpl or derived from one) with the deleter set and
// hands its creator's reference to the result.
template <class T, class... Args>
SPtr<T> makeObject(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    object->setDeleter(&deleteObject);
    return SPtr<T>::adopt(object);
}

}  // namespace qv4

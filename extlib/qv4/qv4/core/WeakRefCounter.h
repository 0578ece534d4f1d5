#pragma once
#include <atomic>
#include <cstdint>

#include "qv4/core/Object.h"

namespace qv4 {

// The control record shared by an object and its weak references. The object
// holds one reference on it from its creation until its destruction, each Weak
// one more; the record outlives the object while any Weak refers to it.
class IWeakRefCounter {
public:
    // The target, or null once it died.
    virtual Object* get() = 0;
    virtual void addRef() = 0;
    // Drops one reference; the last one clears the target and deletes the record.
    virtual void release() = 0;
    // Called by the target when it dies.
    virtual void reset() = 0;
    virtual ~IWeakRefCounter() = default;
};

namespace details {

// Count is std::atomic<std::int64_t> (interlocked) or std::int64_t (plain).
template <class Count>
class WeakCounterImpl final : public IWeakRefCounter {
public:
    explicit WeakCounterImpl(Object* target) : m_target(target) {}

    Object* get() override { return m_target; }
    void addRef() override { ++m_count; }
    void release() override {
        if (--m_count == 0) {
            m_target = nullptr;
            delete this;
        }
    }
    void reset() override { m_target = nullptr; }

    std::int64_t count() const { return m_count; }

private:
    Object* m_target;
    Count m_count{1};
};

}  // namespace details

struct WeakRefCounter {
    using CounterImpl = details::WeakCounterImpl<std::atomic<std::int64_t>>;
};

struct WeakRefCounterNoSync {
    using CounterImpl = details::WeakCounterImpl<std::int64_t>;
};

// Creates the record in `slot` on first use (holding the target's own
// reference), then adds one reference for the caller and returns it.
IWeakRefCounter* acquireWeakRefCounter(IWeakRefCounter*& slot, Object* target);
IWeakRefCounter* acquireWeakRefCounterNoSync(IWeakRefCounter*& slot, Object* target);

// Called as the target dies: clears the record's target and drops the
// target's own reference, so every Weak to it locks to null from then on.
void expireWeakRefs(IWeakRefCounter*& slot);

}  // namespace qv4

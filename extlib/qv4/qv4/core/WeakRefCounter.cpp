/*
 * Creates an object's weak-reference record in its slot on first acquire, and expires it when the
 * object dies.
 */
#include "qv4/core/WeakRefCounter.h"

namespace qv4 {

namespace {

template <class Counter>
IWeakRefCounter* acquire(IWeakRefCounter*& slot, Object* target) {
    // A new record starts at count 1 for the target, so the first acquire leaves it at 2.
    if (!slot)
        slot = new Counter(target);
    slot->addRef();
    return slot;
}

}  // namespace

IWeakRefCounter* acquireWeakRefCounter(IWeakRefCounter*& slot, Object* target) {
    return acquire<WeakRefCounter::CounterImpl>(slot, target);
}

IWeakRefCounter* acquireWeakRefCounterNoSync(IWeakRefCounter*& slot, Object* target) {
    return acquire<WeakRefCounterNoSync::CounterImpl>(slot, target);
}

void expireWeakRefs(IWeakRefCounter*& slot) {
    IWeakRefCounter* record = slot;
    if (!record)
        return;
    slot = nullptr;
    record->reset();
    record->release();
}

}  // namespace qv4

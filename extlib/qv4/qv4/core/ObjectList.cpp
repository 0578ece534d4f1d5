/*
 * Defines the refusing defaults of the list interface, the two factories for strong and weak
 * vector-backed lists, and the free list functions. Those functions work on any IObjectList
 * through its virtual at, count, add, removeAt and afterRemoval, and treat a null list as empty,
 * objectAt excepted.
 */
#include "qv4/core/ObjectList.h"

namespace qv4 {

// A list that does not override add, removeAt or afterRemoval answers false to them.
bool IObjectList::add(SPtr<Object>) { return false; }

bool IObjectList::removeAt(std::uint64_t) { return false; }

bool IObjectList::afterRemoval() { return false; }

SPtr<IObjectList> makeObjectList() { return makeObject<details::VectorBasedObjectList<SPtr<Object>>>(); }

SPtr<IObjectList> makeWeakObjectList() { return makeObject<details::VectorBasedObjectList<Weak<Object>>>(); }

std::uint64_t objectCount(const SPtr<IObjectList>& list) { return list ? list->count() : 0; }

void objectAt(const SPtr<IObjectList>& list, std::uint64_t index, SPtr<Object>& out) { out = list->at(index); }

bool contains(const SPtr<IObjectList>& list, Object* object) {
    // Matches by identity; a dead element of a weak list reads null, so a null object matches it.
    for (std::uint64_t i = 0, n = objectCount(list); i < n; ++i) {
        if (list->at(i).get() == object)
            return true;
    }
    return false;
}

bool addUnique(const SPtr<IObjectList>& list, const SPtr<Object>& object, bool checkFirst) {
    if (!list)
        return false;
    if (checkFirst && contains(list, object.get()))
        return false;
    return list->add(object);
}

std::uint64_t removeAll(const SPtr<IObjectList>& list, Object* object, bool notify) {
    std::uint64_t removed = 0;
    // The count is read again on each pass because removals shrink the list. After a removal i
    // stays put, since the next element has moved into it: removing a from [a, b, a] removes at 0,
    // keeps b at 0, then removes at 1.
    for (std::uint64_t i = 0; i < objectCount(list);) {
        if (list->at(i).get() != object) {
            ++i;
            continue;
        }
        // A refused removal ends the loop, and the count so far is returned without calling
        // afterRemoval.
        if (!list->removeAt(i))
            return removed;
        ++removed;
    }
    if (removed > 0 && notify)
        list->afterRemoval();
    return removed;
}

bool removeObjectAt(const SPtr<IObjectList>& list, std::uint64_t index, bool notify) {
    if (!list)
        return false;
    bool removed = list->removeAt(index);
    if (removed && notify)
        list->afterRemoval();
    return removed;
}

void clearObjects(const SPtr<IObjectList>& list) {
    if (list)
        list->clear();
}

}  // namespace qv4

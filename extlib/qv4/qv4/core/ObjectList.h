#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include "qv4/core/ObjectImpl.h"
#include "qv4/core/SPtr.h"
#include "qv4/core/Weak.h"

namespace qv4 {

// An ordered list of qv4 objects, itself a qv4 object ("IObjectList"). Not
// locked: lists live on the user-interface thread.
class IObjectList : public virtual Object {
public:
    // The element with a reference added; index below count() is the caller's duty.
    virtual SPtr<Object> at(std::uint64_t index) = 0;
    virtual std::uint64_t count() = 0;
    virtual bool add(SPtr<Object> object);
    virtual bool removeAt(std::uint64_t index);
    // Hook that the list functions call after removals when asked to.
    virtual bool afterRemoval();
    virtual void clear() = 0;
};

namespace details {

// E is SPtr<Object> (strong list) or Weak<Object> (weak list, whose dead
// elements stay counted and read as null).
template <class E>
class VectorBasedObjectList final : public ObjectImpl<IObjectList> {
public:
    void* queryInterface(const InterfaceId& id) override {
        if (&id != &iid::IObjectList)
            return nullptr;
        addRef();
        return static_cast<IObjectList*>(this);
    }

    SPtr<Object> at(std::uint64_t index) override {
        if constexpr (std::is_same_v<E, SPtr<Object>>)
            return m_items[index];
        else
            return m_items[index].lock();
    }
    std::uint64_t count() override { return m_items.size(); }
    bool add(SPtr<Object> object) override {
        m_items.emplace_back(object);
        return true;
    }
    bool removeAt(std::uint64_t index) override {
        if (index >= m_items.size())
            return false;
        // Take the element out first: its release may re-enter the list.
        E removed = std::move(m_items[index]);
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    bool afterRemoval() override { return false; }
    void clear() override {
        std::vector<E> removed;
        removed.swap(m_items);
    }

private:
    std::vector<E> m_items;
};

}  // namespace details

SPtr<IObjectList> makeObjectList();
SPtr<IObjectList> makeWeakObjectList();

// List functions; every list argument may be null except for objectAt.
std::uint64_t objectCount(const SPtr<IObjectList>& list);
void objectAt(const SPtr<IObjectList>& list, std::uint64_t index, SPtr<Object>& out);
bool contains(const SPtr<IObjectList>& list, Object* object);
bool addUnique(const SPtr<IObjectList>& list, const SPtr<Object>& object, bool checkFirst);
std::uint64_t removeAll(const SPtr<IObjectList>& list, Object* object, bool notify);
bool removeObjectAt(const SPtr<IObjectList>& list, std::uint64_t index, bool notify);
void clearObjects(const SPtr<IObjectList>& list);

// Forward iteration over a list; a null list is empty.
class ObjectListIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SPtr<Object>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = SPtr<Object>;

    ObjectListIterator() = default;
    ObjectListIterator(SPtr<IObjectList> list, std::uint64_t index) : m_list(std::move(list)), m_index(index) {}

    SPtr<Object> operator*() const { return m_list->at(m_index); }
    ObjectListIterator& operator++() {
        ++m_index;
        return *this;
    }
    ObjectListIterator operator++(int) {
        ObjectListIterator previous = *this;
        ++m_index;
        return previous;
    }
    bool operator==(const ObjectListIterator& other) const { return m_index == other.m_index; }

private:
    SPtr<IObjectList> m_list;
    std::uint64_t m_index = 0;
};

inline ObjectListIterator begin(const SPtr<IObjectList>& list) { return {list, 0}; }
inline ObjectListIterator end(const SPtr<IObjectList>& list) { return {list, objectCount(list)}; }

}  // namespace qv4

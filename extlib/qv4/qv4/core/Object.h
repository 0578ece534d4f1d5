#pragma once
#include "qv4/core/InterfaceId.h"

namespace qv4 {

class IWeakRefCounter;

// The root of every qv4 object: a virtual base of each qv4 interface, so an
// object has exactly one Object part however many interfaces it implements.
// Objects are held through SPtr and Weak and never deleted directly.
class Object {
public:
    virtual ~Object() = default;

    // The interface `id` of this object with one strong reference added for
    // the caller, or null when the object does not implement it.
    virtual void* queryInterface(const InterfaceId& id);

    virtual void addRef() = 0;
    virtual void release() = 0;

    // The object's weak-reference record with one reference added for the
    // caller, or null when the object cannot be weakly referenced.
    virtual IWeakRefCounter* weakRefCounter();
};

// Reach the Object part of any qv4 pointer (never null) through the virtual base.
inline void retainObject(Object* object) { object->addRef(); }
inline void releaseObject(Object* object) { object->release(); }
inline IWeakRefCounter* weakCounterOf(Object* object) { return object->weakRefCounter(); }

}  // namespace qv4

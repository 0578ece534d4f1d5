/*
 * Supplies defaults: no interface is found and no weak-reference record is given.
 */
#include "qv4/core/Object.h"

namespace qv4 {

void* Object::queryInterface(const InterfaceId&) { return nullptr; }

IWeakRefCounter* Object::weakRefCounter() { return nullptr; }

}  // namespace qv4

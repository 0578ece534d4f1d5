#pragma once
#include <cstdint>

#include "qv4/core/ObjectList.h"
#include "qv4/core/SPtr.h"

namespace qv4 {

// A node of the component tree ("IComponent"). A component holds its parent
// weakly; a parent holds its children strongly in its child list.
class IComponent : public virtual Object {
public:
    // Attaches to `parent`, or detaches when it is null.
    virtual bool setParent(const SPtr<IComponent>& parent) = 0;
    // The living parent, or null.
    virtual SPtr<IComponent> parent() = 0;
    // Called once the component is in the parent's child list; false refuses
    // the attach.
    virtual bool onAttached(const SPtr<IComponent>& parent) = 0;
    // Called at the start of a detach, before the component leaves the child
    // list; `oldParent` may be null.
    virtual void onDetached(const SPtr<IComponent>& oldParent) = 0;
    virtual bool setComponentID(std::int32_t id) = 0;
    virtual std::int32_t componentID() = 0;
    // The child list, or null for a component that cannot have children.
    virtual SPtr<IObjectList> children() = 0;
};

}  // namespace qv4

#pragma once
#include <cstdint>

#include "qv4/core/Weak.h"
#include "qv4/core/component/IComponent.h"

namespace qv4 {

// The base of every component class: no children, a weak parent link and an
// id. Concrete objects are ObjectImpl<LeafComponent> or derived from it.
class LeafComponent : public IComponent {
public:
    void* queryInterface(const InterfaceId& id) override;

    bool setParent(const SPtr<IComponent>& parent) override;
    SPtr<IComponent> parent() override;
    bool onAttached(const SPtr<IComponent>& parent) override;
    void onDetached(const SPtr<IComponent>& oldParent) override;
    bool setComponentID(std::int32_t id) override;
    std::int32_t componentID() override;
    SPtr<IObjectList> children() override;

protected:
    Weak<IComponent> m_parent;
    std::int32_t m_componentId = 0;
};

// The body of every setParent: attaches `self` to `newParent`, or detaches it
// when `newParent` is null. A component must be detached before it can move.
// Detaching removes the parent list's reference, which may be the last one:
// the component may be gone when this returns unless the caller holds it.
bool attachToParent(IComponent* self, Weak<IComponent>& parentLink, const SPtr<IComponent>& newParent);

}  // namespace qv4

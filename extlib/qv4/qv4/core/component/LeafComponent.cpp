/*
 * Implements the parent link of components without children, and the shared attach and detach
 * routine that every setParent uses. Attaching checks the weak link, adds a strong reference in
 * the parent's child list, sets the link and then asks onAttached. Detaching calls onDetached
 * first, then clears the link and removes the entry from the list.
 */
#include "qv4/core/component/LeafComponent.h"

namespace qv4 {

namespace {

bool removeFromChildren(IComponent* self, const SPtr<IComponent>& parent) {
    SPtr<IObjectList> children = parent->children();
    if (!children)
        return false;
    // Compared as Object* so that the address matches what the list stores.
    Object* object = self;
    for (std::uint64_t i = 0, n = children->count(); i < n; ++i) {
        if (children->at(i).get() == object)
            return children->removeAt(i);
    }
    return false;
}

bool attach(IComponent* self, Weak<IComponent>& parentLink, const SPtr<IComponent>& newParent) {
    if (parentLink.lock())
        return false;
    SPtr<IObjectList> children = newParent->children();
    if (!children || !children->add(SPtr<Object>(self)))
        return false;
    parentLink = newParent;
    if (self->onAttached(newParent))
        return true;
    // A refused attach leaves the component detached and out of the list.
    parentLink.reset();
    removeFromChildren(self, newParent);
    return false;
}

bool detach(IComponent* self, Weak<IComponent>& parentLink) {
    SPtr<IComponent> oldParent = parentLink.lock();
    // onDetached runs while the link still names the parent, and oldParent keeps that parent alive
    // until the removal ends.
    self->onDetached(oldParent);
    parentLink.reset();
    // A dead or absent parent leaves nothing to remove.
    if (!oldParent)
        return false;
    return removeFromChildren(self, oldParent);
}

}  // namespace

bool attachToParent(IComponent* self, Weak<IComponent>& parentLink, const SPtr<IComponent>& newParent) {
    return newParent ? attach(self, parentLink, newParent) : detach(self, parentLink);
}

void* LeafComponent::queryInterface(const InterfaceId& id) {
    if (&id != &iid::IComponent)
        return nullptr;
    // The returned pointer carries a reference that the caller must release.
    addRef();
    return static_cast<IComponent*>(this);
}

bool LeafComponent::setParent(const SPtr<IComponent>& parent) { return attachToParent(this, m_parent, parent); }

SPtr<IComponent> LeafComponent::parent() { return m_parent.lock(); }

bool LeafComponent::onAttached(const SPtr<IComponent>&) { return true; }

void LeafComponent::onDetached(const SPtr<IComponent>&) {}

bool LeafComponent::setComponentID(std::int32_t id) {
    m_componentId = id;
    return true;
}

std::int32_t LeafComponent::componentID() { return m_componentId; }

SPtr<IObjectList> LeafComponent::children() { return nullptr; }

}  // namespace qv4

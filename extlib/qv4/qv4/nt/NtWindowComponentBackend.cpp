/*
 * Gives window components their interface lookup and a parent change that keeps m_window in step
 * with the dispatcher they sit in.
 */
#include "qv4/nt/NtWindowComponentBackend.h"

namespace qv4 {

namespace {

NtWindow windowOf(const SPtr<IComponent>& component) {
    auto* window = static_cast<NtWindow*>(component->queryInterface(iid::NtWindow));
    // A parent that answers no NtWindow gives an empty window.
    return window ? *window : NtWindow();
}

}  // namespace

void* NtWindowComponentBackend::queryInterface(const InterfaceId& id) {
    if (&id == &iid::IComponent) {
        addRef();
        return static_cast<IComponent*>(this);
    }
    if (&id == &iid::INtWindowComponent)
        return static_cast<INtWindowComponent*>(this);
    return nullptr;
}

bool NtWindowComponentBackend::setParent(const SPtr<IComponent>& parent) {
    // Leaving the window's list may drop the last reference to this component.
    SPtr<IComponent> keep(this);
    SPtr<IComponent> oldParent = m_parent.lock();
    // On refusal no one is told and m_window stays as it was.
    if (!attachToParent(this, m_parent, parent))
        return false;
    if (oldParent) {
        // The old window is announced before m_window is cleared, then the new one is set before
        // it is announced.
        onWindowDetached(windowOf(oldParent));
        m_window = NtWindow();
    }
    if (parent) {
        m_window = windowOf(parent);
        onWindowAttached(m_window);
    }
    return true;
}

}  // namespace qv4

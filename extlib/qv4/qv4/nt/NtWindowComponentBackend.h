#pragma once
#include "qv4/core/ObjectImpl.h"
#include "qv4/core/component/LeafComponent.h"
#include "qv4/nt/INtWindowComponent.h"
#include "qv4/nt/NtWindow.h"

namespace qv4 {

// The base of components that live in a window: attached to a window's
// dispatcher, it gets the window's messages and knows its window.
class NtWindowComponentBackend : public ObjectImpl<LeafComponent>, public INtWindowComponent {
public:
    // Answers "IComponent" (with a reference) and "INtWindowComponent"
    // (without one).
    void* queryInterface(const InterfaceId& id) override;
    // Attaches or detaches, then tells the component about the window it
    // leaves or enters.
    bool setParent(const SPtr<IComponent>& parent) override;

    const NtWindow& window() const { return m_window; }

protected:
    NtWindow m_window;
};

}  // namespace qv4

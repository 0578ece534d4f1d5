/*
 * Dispatches each qv4 window's messages through its owner component and a list of child components
 * before the window's previous procedure. dispatch lets owner and children preview copies, then
 * offers the message to the owner and the children in turn until one handles it; unhandled control
 * messages go to handleControl, the rest to the previous procedure. Nesting is counted so that
 * after WM_NCDESTROY the procedure detaches its children, leaves the registry and deletes itself
 * only when the outermost dispatch returns.
 */
#include "qv4/nt/NtWindowProcedure.h"

#include <vector>

#include "qv4/nt/NtControlMessage.h"
#include "qv4/nt/NtWindowRegistry.h"

namespace qv4::NtWindowProc {

namespace {

INtWindowComponent* windowComponentOf(Object* object) {
    return static_cast<INtWindowComponent*>(object->queryInterface(iid::INtWindowComponent));
}

// The children as they stand now, each held strongly, so that the dispatch in
// progress is not changed by components added or removed meanwhile.
std::vector<SPtr<Object>> snapshot(const SPtr<IObjectList>& children) {
    std::vector<SPtr<Object>> result;
    // Slots without an object are skipped, so the vector holds only live children.
    for (std::uint64_t i = 0, n = objectCount(children); i < n; ++i) {
        SPtr<Object> child;
        objectAt(children, i, child);
        if (child)
            result.push_back(std::move(child));
    }
    return result;
}

}  // namespace

NtWindowProcedure::NtWindowProcedure(HWND hwnd, WNDPROC previousProc)
    : m_children(makeObjectList()), m_window(hwnd), m_previousProc(previousProc) {}

void* NtWindowProcedure::queryInterface(const InterfaceId& id) {
    // The child list comes with its own reference, and NtWindow as a plain pointer into this
    // procedure.
    if (&id == &iid::IObjectList)
        return SPtr<IObjectList>(m_children).detach();
    if (&id == &iid::IComponent) {
        addRef();
        return static_cast<IComponent*>(this);
    }
    if (&id == &iid::NtWindow)
        return &m_window;
    return nullptr;
}

SPtr<IObjectList> NtWindowProcedure::children() { return m_children; }

LRESULT NtWindowProcedure::dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Pointer-carrying control messages are dropped with answer 0 unless isTrustedControlMessage
    // accepts them.
    if (message == NtControlMessage && NtControl::carriesPointer(wParam) &&
        !isTrustedControlMessage(hwnd, wParam, lParam))
        return 0;

    ++m_nesting;
    if (message == WM_NCDESTROY)
        m_destroying = true;

    // Each preview gets a fresh copy, so none changes what the others or the handlers see; record
    // is the one message the handlers write handled and result into.
    const NtWindowMessage original{hwnd, message, wParam, lParam, m_previousProc};
    NtWindowMessage record = original;
    LRESULT answer = 0;

    if (m_owner) {
        NtWindowMessage copy = original;
        m_owner->previewMessage(copy);
    }
    std::vector<SPtr<Object>> children = snapshot(m_children);
    // Previews run owner first, then children newest to oldest; handling runs owner first, then
    // children oldest to newest, stopping at the first that sets handled.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (INtWindowComponent* component = windowComponentOf(it->get())) {
            NtWindowMessage copy = original;
            component->previewMessage(copy);
        }
    }

    bool handled = false;
    if (m_owner) {
        m_owner->handleMessage(record);
        handled = record.handled;
    }
    for (auto it = children.begin(); !handled && it != children.end(); ++it) {
        if (INtWindowComponent* component = windowComponentOf(it->get())) {
            component->handleMessage(record);
            handled = record.handled;
        }
    }
    if (handled)
        answer = record.result;
    else if (message == NtControlMessage)
        answer = handleControl(wParam, lParam);
    else
        answer = CallWindowProcW(m_previousProc, hwnd, message, wParam, lParam);

    // The snapshot's references are released before the nesting check.
    children.clear();
    // WM_NCDESTROY arriving inside another dispatch sets m_destroying at nesting 2; the inner
    // return leaves 1, and only the outer return to 0 runs cleanUp, after which this object no
    // longer exists.
    if (--m_nesting <= 0 && m_destroying)
        cleanUp();
    return answer;
}

LRESULT NtWindowProcedure::handleControl(WPARAM code, LPARAM lParam) {
    switch (code) {
    case NtControl::Identify:
        return NtControl::IdentityAnswer;
    case NtControl::GetProcedure:
        return reinterpret_cast<LRESULT>(static_cast<IComponent*>(this));
    case NtControl::AddChild:
        return addChild(reinterpret_cast<IComponent*>(lParam));
    case NtControl::RemoveChild:
        return removeChild(reinterpret_cast<IComponent*>(lParam));
    case NtControl::SetOwner:
        return setOwnerControl(reinterpret_cast<INtWindowComponent*>(lParam));
    default:
        return 0;
    }
}

LRESULT NtWindowProcedure::addChild(IComponent* component) {
    if (!component) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return 0;
    }
    // Taking it out of the list may drop its last reference.
    SPtr<IComponent> keep(component);
    // A component already in the list is taken out and put back rather than attached again; a new
    // one attaches through setParent, whose answer is the result.
    if (removeAll(m_children, component, true) > 0)
        return addUnique(m_children, SPtr<Object>(component), false);
    return component->setParent(SPtr<IComponent>(this));
}

LRESULT NtWindowProcedure::removeChild(IComponent* component) {
    if (!component) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return 0;
    }
    SPtr<IComponent> keep(component);
    return component->setParent(nullptr);
}

LRESULT NtWindowProcedure::setOwnerControl(INtWindowComponent* owner) {
    // A second non-null owner is refused; null always clears the slot.
    if (owner && m_owner)
        return 0;
    m_owner = owner;
    return 1;
}

void NtWindowProcedure::cleanUp() {
    // A child that talks to the window while it detaches dispatches again;
    // that dispatch must not start a second clean-up.
    ++m_nesting;
    // Children are told from a snapshot, since detaching may change the list.
    for (const SPtr<Object>& child : snapshot(m_children)) {
        if (INtWindowComponent* component = windowComponentOf(child.get()))
            component->onWindowDetached(m_window);
    }
    clearObjects(m_children);
    // No stale pointer to this procedure may stay behind for a later lookup.
    HWND hwnd = m_window.hwnd();
    // Both the registry and USERDATA are cleared so no lookup finds this procedure once it is
    // deleted.
    NtWindowRegistry::remove(hwnd, this);
    if (reinterpret_cast<NtWindowProcedure*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) == this)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // dispatch keeps its answer in a local, so it returns without touching this object.
    delete this;
}

}  // namespace qv4::NtWindowProc

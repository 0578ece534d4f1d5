/*
 * Turns windows into qv4 windows and talks to their dispatchers. Windows of the library's class
 * get an NtWindowProcedure lazily in GWLP_USERDATA from classWindowProc; other windows of this
 * process are subclassed by attach, which records a procedure in NtWindowRegistry and installs
 * subclassWindowProc. The remaining functions reach the dispatcher through NtControl messages,
 * namely identify, get procedure, add or remove child and set owner, attaching the window first
 * where needed.
 */
#include "qv4/nt/NtWindowProc.h"

#include "qv4/nt/NtControlMessage.h"
#include "qv4/nt/NtWindowProcedure.h"
#include "qv4/nt/NtWindowRegistry.h"

namespace qv4::NtWindowProc {

namespace {

NtWindowProcedure* classProcedureOf(HWND hwnd) {
    return reinterpret_cast<NtWindowProcedure*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

bool isQv4WindowProc(LONG_PTR proc) {
    return proc == reinterpret_cast<LONG_PTR>(&classWindowProc) ||
           proc == reinterpret_cast<LONG_PTR>(&subclassWindowProc);
}

// Whether the window runs a dispatcher of this library: a window of one of our
// classes, or one we subclassed. Only then is its answer to GetProcedure a pointer.
bool hasOurProcedure(HWND hwnd) {
    // A class window counts only once its procedure exists; other windows count only when the
    // registry has them.
    if (GetClassLongPtrW(hwnd, GCLP_WNDPROC) == reinterpret_cast<ULONG_PTR>(&classWindowProc))
        return classProcedureOf(hwnd) != nullptr;
    return NtWindowRegistry::find(hwnd) != nullptr;
}

SPtr<IComponent> askProcedure(HWND hwnd) {
    if (!hasOurProcedure(hwnd))
        return nullptr;
    // The dispatcher answers with its IComponent pointer as the LRESULT.
    return SPtr<IComponent>(
        reinterpret_cast<IComponent*>(sendControlMessage(hwnd, NtControl::GetProcedure, 0)));
}

bool isOwnProcessWindow(HWND hwnd) {
    DWORD processId = 0;
    GetWindowThreadProcessId(hwnd, &processId);
    return processId == GetCurrentProcessId();
}

}  // namespace

LRESULT CALLBACK classWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The first message reaching the window creates its procedure, with DefWindowProcW for
    // unhandled messages.
    NtWindowProcedure* procedure = classProcedureOf(hwnd);
    if (!procedure) {
        procedure = new NtWindowProcedure(hwnd, DefWindowProcW);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(procedure));
    }
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The owner comes from the creation parameter of CreateWindow, which may be null.
        procedure->setOwner(static_cast<INtWindowComponent*>(create->lpCreateParams));
    }
    return procedure->dispatch(hwnd, message, wParam, lParam);
}

WNDPROC classWindowProcAddress() { return &classWindowProc; }

LRESULT CALLBACK subclassWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (NtWindowProcedure* procedure = NtWindowRegistry::find(hwnd))
        return procedure->dispatch(hwnd, message, wParam, lParam);
    // A window the registry no longer has, as after cleanUp, gets default handling.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT dispatch(NtWindowProcedure* procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure->dispatch(hwnd, message, wParam, lParam);
}

bool attach(HWND hwnd) {
    LONG_PTR proc = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    // Zero means GetWindowLongPtrW gave no procedure, and the window is left alone.
    if (proc == 0)
        return false;
    if (isQv4WindowProc(proc))
        return true;
    // A window already dispatched by qv4 behind another procedure answers IdentityAnswer; zero
    // means nobody handled the message, and any other value means the window uses the message id
    // for itself.
    LRESULT identity = sendControlMessage(hwnd, NtControl::Identify, 0);
    if (identity == NtControl::IdentityAnswer)
        return true;
    if (identity != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // Another process's window cannot take our procedure.
    if (!isOwnProcessWindow(hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    auto* procedure = new NtWindowProcedure(hwnd, reinterpret_cast<WNDPROC>(proc));
    // The procedure is registered before the swap, so subclassWindowProc finds it from the first
    // message; a failed registration leaves the window untouched.
    if (!NtWindowRegistry::set(hwnd, procedure)) {
        delete procedure;
        return false;
    }
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassWindowProc));
    return true;
}

bool detach(HWND hwnd) {
    NtWindowProcedure* procedure = NtWindowRegistry::find(hwnd);
    if (!procedure)
        return false;
    // Restores the previous procedure only while a qv4 dispatcher still answers.
    if (sendControlMessage(hwnd, NtControl::Identify, 0) != NtControl::IdentityAnswer)
        return false;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure->previousProc()));
    return true;
}

SPtr<IComponent> rootComponent(HWND hwnd) {
    SPtr<IComponent> root = askProcedure(hwnd);
    // A window that is not yet a qv4 window is attached once and asked again.
    if (!root && attach(hwnd))
        root = askProcedure(hwnd);
    return root;
}

bool setOwnerComponent(HWND hwnd, INtWindowComponent* owner) {
    // A nonzero answer means the dispatcher took the owner; one with an owner already refuses a
    // second non-null owner.
    return attach(hwnd) &&
           sendControlMessage(hwnd, NtControl::SetOwner, reinterpret_cast<LPARAM>(owner)) != 0;
}

bool setOwnerComponent(HWND hwnd, const SPtr<IComponent>& owner) {
    auto* component = owner ? static_cast<INtWindowComponent*>(owner->queryInterface(iid::INtWindowComponent))
                            : nullptr;
    return component && setOwnerComponent(hwnd, component);
}

NtWindowProcedure* findProcedure(HWND hwnd) { return NtWindowRegistry::find(hwnd); }

bool addChildComponent(HWND hwnd, const SPtr<IComponent>& component) {
    auto lParam = reinterpret_cast<LPARAM>(component.get());
    // The window is tried as it stands and attached only when AddChild gets zero, as from a plain
    // window.
    if (sendControlMessage(hwnd, NtControl::AddChild, lParam) != 0)
        return true;
    return attach(hwnd) && sendControlMessage(hwnd, NtControl::AddChild, lParam) != 0;
}

bool removeChildComponent(HWND hwnd, const SPtr<IComponent>& component) {
    return sendControlMessage(hwnd, NtControl::RemoveChild, reinterpret_cast<LPARAM>(component.get())) != 0;
}

bool detachComponent(const SPtr<IComponent>& component) {
    if (!component) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return false;
    }
    // setParent(nullptr) takes the component out of its window's list and tells it the window it
    // leaves.
    return component->setParent(nullptr);
}

}  // namespace qv4::NtWindowProc

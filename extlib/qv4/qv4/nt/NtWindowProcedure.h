#pragma once
#include <windows.h>

#include <cstdint>

#include "qv4/core/ObjectImpl.h"
#include "qv4/core/component/LeafComponent.h"
#include "qv4/nt/INtWindowComponent.h"
#include "qv4/nt/NtWindow.h"

namespace qv4::NtWindowProc {

// The message dispatcher of one window and the root of its component tree:
// it offers every message to the owner and the child components before the
// window's previous procedure gets it. Made by the library on behalf of the
// window, without a deleter; destroyed directly after the outermost dispatch
// of WM_NCDESTROY.
class NtWindowProcedure final : public ObjectImpl<LeafComponent> {
public:
    NtWindowProcedure(HWND hwnd, WNDPROC previousProc);

    // Answers "IObjectList" (the children), "IComponent" (itself), both with a
    // reference, and "NtWindow" (the window, without one).
    void* queryInterface(const InterfaceId& id) override;
    SPtr<IObjectList> children() override;

    WNDPROC previousProc() const { return m_previousProc; }
    void setOwner(INtWindowComponent* owner) { m_owner = owner; }

    LRESULT dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT handleControl(WPARAM code, LPARAM lParam);
    LRESULT addChild(IComponent* component);
    LRESULT removeChild(IComponent* component);
    LRESULT setOwnerControl(INtWindowComponent* owner);
    void cleanUp();

    INtWindowComponent* m_owner = nullptr;
    SPtr<IObjectList> m_children;
    std::int32_t m_nesting = 0;
    bool m_destroying = false;
    NtWindow m_window;
    WNDPROC m_previousProc = DefWindowProcW;
};

}  // namespace qv4::NtWindowProc

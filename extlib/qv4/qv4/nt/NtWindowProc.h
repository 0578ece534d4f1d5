#pragma once
#include <windows.h>

#include "qv4/core/component/IComponent.h"
#include "qv4/nt/INtWindowComponent.h"

namespace qv4::NtWindowProc {

class NtWindowProcedure;

// The procedure of every window made from an NtWinClassInfo.
LRESULT CALLBACK classWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WNDPROC classWindowProcAddress();
// The procedure that attach() installs on other windows.
LRESULT CALLBACK subclassWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT dispatch(NtWindowProcedure* procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Makes any window of this process a qv4 window (subclassing it when needed).
bool attach(HWND hwnd);
// Undoes a subclassing; the procedure stays.
bool detach(HWND hwnd);
// The window's dispatcher as a component, attaching the window first when
// needed; null when the window is not and cannot become a qv4 window.
SPtr<IComponent> rootComponent(HWND hwnd);
bool setOwnerComponent(HWND hwnd, INtWindowComponent* owner);
bool setOwnerComponent(HWND hwnd, const SPtr<IComponent>& owner);
// The dispatcher of a window this library subclassed, or null.
NtWindowProcedure* findProcedure(HWND hwnd);
bool addChildComponent(HWND hwnd, const SPtr<IComponent>& component);
bool removeChildComponent(HWND hwnd, const SPtr<IComponent>& component);
bool detachComponent(const SPtr<IComponent>& component);

}  // namespace qv4::NtWindowProc

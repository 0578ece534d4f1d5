#pragma once
#include <windows.h>

#include "qv4/nt/NtWindow.h"

namespace qv4 {

// One window message as the components of the window see it.
struct NtWindowMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // What gets the message when nobody handles it.
    WNDPROC defaultProc;
    LRESULT result = 0;
    bool handled = false;
};

// Receives the messages of a window as its owner or as a child component
// ("INtWindowComponent", answered without a reference). Not counted.
class INtWindowComponent {
public:
    // Sees a copy of every message before any handler runs; cannot consume it.
    virtual void previewMessage(NtWindowMessage& message) { (void)message; }
    // May set handled and result. Handlers share one record, so a handler sees
    // the result an earlier one left without setting handled.
    virtual void handleMessage(NtWindowMessage& message) { (void)message; }
    // The component was attached to a window (null HWND when the parent is none).
    virtual void onWindowAttached(NtWindow window) { (void)window; }
    // The component leaves the window.
    virtual void onWindowDetached(NtWindow window) { (void)window; }
    virtual ~INtWindowComponent() = default;
};

}  // namespace qv4

#pragma once
#include <windows.h>

namespace qv4 {

// The handle of one window, copied by value. Thin wrappers on its HWND.
class NtWindow {
public:
    NtWindow() = default;
    explicit NtWindow(HWND hwnd) : m_hwnd(hwnd) {}

    HWND hwnd() const { return m_hwnd; }

    bool moveTo(int x, int y) const;
    bool resizeTo(int cx, int cy) const;
    // Width and height of the window rectangle, frame included.
    SIZE outerSize() const;
    LONG style() const;
    bool isChild() const;
    // Posts `message` with wParam and lParam 0.
    bool postMessage(UINT message) const;

protected:
    HWND m_hwnd = nullptr;
};

// A top-level frame window.
class NtFrameWindow : public NtWindow {
public:
    using NtWindow::NtWindow;
};

}  // namespace qv4

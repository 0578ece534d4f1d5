/*
 * Thin wrappers that apply Win32 window calls to m_hwnd and return their success or result.
 */
#include "qv4/nt/NtWindow.h"

namespace qv4 {

namespace {
// Keeps z-order and activation untouched, so moves and resizes never raise or focus the window.
constexpr UINT kKeepOrder = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
}

bool NtWindow::moveTo(int x, int y) const {
    // SWP_NOSIZE makes the 0, 0 size ignored, as SWP_NOMOVE does for the position below.
    return SetWindowPos(m_hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | kKeepOrder) != FALSE;
}

bool NtWindow::resizeTo(int cx, int cy) const {
    return SetWindowPos(m_hwnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | kKeepOrder) != FALSE;
}

SIZE NtWindow::outerSize() const {
    RECT rect{};
    GetWindowRect(m_hwnd, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

LONG NtWindow::style() const { return GetWindowLongW(m_hwnd, GWL_STYLE); }

bool NtWindow::isChild() const { return (style() & WS_CHILD) != 0; }

bool NtWindow::postMessage(UINT message) const { return PostMessageW(m_hwnd, message, 0, 0) != FALSE; }

}  // namespace qv4

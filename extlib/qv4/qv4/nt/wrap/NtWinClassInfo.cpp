/*
 * Fills a WNDCLASSEXW whose procedure is the library's class procedure, and then registers it and
 * creates windows of that class. The call order is construct, optionally setIcon, then
 * registerClass, then createWindow. RegisterClassExW reads the structure only when it is called,
 * so an icon set after registering does not reach the class. Both createWindow calls check that
 * registration worked. Only the first one passes an owner component, as the window's creation
 * parameter.
 */
#include "qv4/nt/wrap/NtWinClassInfo.h"

#include "qv4/core/Assertions.h"
#include "qv4/nt/NtWindowProc.h"

namespace qv4 {

NtWinClassInfo::NtWinClassInfo(const wchar_t* className) : m_name(className), m_class{} {
    m_class.cbSize = sizeof(m_class);
    // This pointer points into m_name, which is why copying is deleted. A copy would point into
    // the other object's string.
    m_class.lpszClassName = m_name.c_str();
    m_class.hInstance = GetModuleHandleW(nullptr);
    m_class.lpfnWndProc = NtWindowProc::classWindowProcAddress();
    m_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // System color brushes are given as the color index plus one.
    m_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
}

void NtWinClassInfo::setIcon(WORD resourceId) {
    HICON& hIcon = m_class.hIcon;
    QV4_CHECK(hIcon == nullptr);
    // LR_SHARED leaves the icon to the system to free. Widths of 0 with LR_DEFAULTSIZE take the
    // system's icon size.
    hIcon = static_cast<HICON>(LoadImageW(m_class.hInstance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, 0, 0,
                                          LR_SHARED | LR_DEFAULTSIZE));
}

bool NtWinClassInfo::registerClass() {
    // RegisterClassExW returns 0 on failure, and registered() tests exactly that.
    m_atom = RegisterClassExW(&m_class);
    return registered();
}

HWND NtWinClassInfo::createWindow(INtWindowComponent* owner, DWORD exStyle, DWORD style, const wchar_t* title,
                                  HWND parent) {
    QV4_CHECK(registered());
    // owner travels as the creation parameter, from which the class procedure can take it while
    // the window is being created.
    return CreateWindowExW(exStyle, m_name.c_str(), title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, parent, nullptr, m_class.hInstance, owner);
}

HWND NtWinClassInfo::createWindow(DWORD exStyle, DWORD style, const RECT& rect, const wchar_t* title,
                                  HWND parent) {
    QV4_CHECK(registered());
    // The rectangle is turned into a position plus a size. Example: {10,20,110,70} gives x 10, y
    // 20, width 100, height 50.
    return CreateWindowExW(exStyle, m_name.c_str(), title, style, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent, nullptr, m_class.hInstance, nullptr);
}

}  // namespace qv4

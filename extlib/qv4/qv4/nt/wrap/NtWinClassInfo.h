#pragma once
#include <windows.h>

#include <string>

#include "qv4/nt/INtWindowComponent.h"

namespace qv4 {

// A window class whose windows run the qv4 class procedure.
class NtWinClassInfo {
public:
    explicit NtWinClassInfo(const wchar_t* className);
    NtWinClassInfo(const NtWinClassInfo&) = delete;
    NtWinClassInfo& operator=(const NtWinClassInfo&) = delete;

    // An icon may be set once; a second call is reported and loads it again.
    void setIcon(WORD resourceId);
    bool registerClass();
    bool registered() const { return m_atom != 0; }

    // `owner` becomes the window's owner component from WM_CREATE on.
    HWND createWindow(INtWindowComponent* owner, DWORD exStyle, DWORD style, const wchar_t* title, HWND parent);
    HWND createWindow(DWORD exStyle, DWORD style, const RECT& rect, const wchar_t* title, HWND parent);

    const WNDCLASSEXW& windowClass() const { return m_class; }

private:
    std::wstring m_name;
    WNDCLASSEXW m_class;
    ATOM m_atom = 0;
};

}  // namespace qv4

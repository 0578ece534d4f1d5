#pragma once
#include <windows.h>

namespace qv4 {

namespace NtWindowProc {
class NtWindowProcedure;
}

// The process-wide table of subclassed windows and their dispatchers.
class NtWindowRegistry {
public:
    // The procedure of the first entry for `hwnd`, or null.
    static NtWindowProc::NtWindowProcedure* find(HWND hwnd);
    // Adds or replaces the entry of `hwnd`. False (ERROR_INVALID_DATA) when the
    // procedure is already entered under another window.
    static bool set(HWND hwnd, NtWindowProc::NtWindowProcedure* procedure);
    // Frees the entry of `hwnd` when it holds `procedure`.
    static void remove(HWND hwnd, NtWindowProc::NtWindowProcedure* procedure);
};

}  // namespace qv4

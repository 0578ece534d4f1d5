#pragma once
#include <windows.h>

namespace qv4 {

// The library's private window message; the sub-code travels in wParam.
inline constexpr UINT NtControlMessage = 0x5CCB;

namespace NtControl {
inline constexpr WPARAM Identify = 1;      // answer: NtControl::IdentityAnswer
inline constexpr WPARAM Idle = 2;          // answer: non-zero when more idle time is wanted
inline constexpr WPARAM PreTranslate = 3;  // lParam: MSG*; answer: non-zero when taken
inline constexpr WPARAM GetProcedure = 5;  // answer: the dispatcher as IComponent*, no reference
inline constexpr WPARAM AddChild = 6;      // lParam: IComponent*; answer: 1 or 0
inline constexpr WPARAM RemoveChild = 7;   // lParam: IComponent*; answer: the detach result
inline constexpr WPARAM SetOwner = 8;      // lParam: INtWindowComponent* or 0; answer: 1 or 0

// What every qv4 window answers to Identify.
inline constexpr LRESULT IdentityAnswer = 0x000B0003;

// Sub-codes that carry or give out raw pointers. They are honoured only when
// sent through sendControlMessage on the window's own thread; posted ones, and
// ones from other threads or processes, are answered 0 and reach no component.
bool carriesPointer(WPARAM code);
}  // namespace NtControl

// Sends the control message from this thread. The only way to pass the
// pointer sub-codes to a window.
LRESULT sendControlMessage(HWND hwnd, WPARAM code, LPARAM lParam);

// Whether the control message being dispatched now to `hwnd` was sent by
// sendControlMessage on this thread.
bool isTrustedControlMessage(HWND hwnd, WPARAM code, LPARAM lParam);

}  // namespace qv4

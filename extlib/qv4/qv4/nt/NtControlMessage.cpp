#include "qv4/nt/NtControlMessage.h"

namespace qv4 {

namespace {

// The control message this thread is sending through sendControlMessage.
struct PendingSend {
    HWND hwnd = nullptr;
    WPARAM code = 0;
    LPARAM lParam = 0;
};

thread_local PendingSend t_pending;

}  // namespace

bool NtControl::carriesPointer(WPARAM code) {
    return code == PreTranslate || (code >= GetProcedure && code <= SetOwner);
}

LRESULT sendControlMessage(HWND hwnd, WPARAM code, LPARAM lParam) {
    PendingSend outer = t_pending;
    t_pending = {hwnd, code, lParam};
    LRESULT answer = SendMessageW(hwnd, NtControlMessage, code, lParam);
    t_pending = outer;
    return answer;
}

// Posted messages and messages from other threads or processes never match:
// the pending send is this thread's own, and only while it runs.
bool isTrustedControlMessage(HWND hwnd, WPARAM code, LPARAM lParam) {
    return t_pending.hwnd == hwnd && t_pending.code == code && t_pending.lParam == lParam;
}

}  // namespace qv4

#pragma once
// Host windows and message pumping for the browser tests.
#include <windows.h>

#include <functional>

namespace qv4::test {

// A hidden top-level window of a system class (a visible one takes seconds to
// go under the X server of the tests), destroyed with the object
// unless the test destroyed it first.
class HostWindow {
public:
    HostWindow(int width = 400, int height = 300);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND hwnd() const { return m_hwnd; }
    RECT clientRect() const;
    void destroy();

private:
    HWND m_hwnd;
};

// Dispatches the thread's messages until done() or about two seconds passed.
bool pumpUntil(const std::function<bool()>& done);

// Dispatches the messages already waiting.
void pumpPending();

// Holds a modifier key down (injected input) while it lives.
class HeldKey {
public:
    explicit HeldKey(BYTE key);
    ~HeldKey();
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;

private:
    BYTE m_key;
};

} // namespace qv4::test

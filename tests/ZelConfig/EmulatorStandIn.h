// A window of the emulator's class in the test process, on a thread of its
// own: enough for the emulator connection to open. It answers nothing, so
// its device stays silent.
#pragma once

#include <windows.h>

#include <thread>

class EmulatorStandIn
{
public:
    EmulatorStandIn();
    ~EmulatorStandIn();
    EmulatorStandIn(const EmulatorStandIn&) = delete;
    EmulatorStandIn& operator=(const EmulatorStandIn&) = delete;

    bool exists() const { return m_window != nullptr; }

private:
    void run(HANDLE ready);

    std::thread m_thread;
    HWND m_window = nullptr;
};

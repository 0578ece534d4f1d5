#include "qv4/core/SleepPrecise.h"

#include <cstdint>

#include <windows.h>

#include "qv4/core/Clock.h"

namespace qv4 {

namespace {

// An event that is never signalled: waiting on it with a time-out is a short
// sleep of about the timer resolution.
class IdleEvent {
public:
    IdleEvent() : m_handle(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~IdleEvent()
    {
        if (m_handle != nullptr)
            CloseHandle(m_handle);
    }
    IdleEvent(const IdleEvent&) = delete;
    IdleEvent& operator=(const IdleEvent&) = delete;

    void wait1Ms() const
    {
        if (m_handle != nullptr)
            WaitForSingleObject(m_handle, 1);
        else
            Sleep(1);
    }

private:
    HANDLE m_handle;
};

}  // namespace

void sleepPrecise(int ms)
{
    static const IdleEvent idle;
    if (ms <= 0)
        return;
    const uint64_t startUs = qpcScaled(1000000);
    const uint64_t waitUs = static_cast<uint64_t>(ms) * 1000 - 100;
    while (qpcScaled(1000000) - startUs < waitUs)
        idle.wait1Ms();
}

}  // namespace qv4

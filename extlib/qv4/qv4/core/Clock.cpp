/*
 * Routes every clock reading through one replaceable IClockSource, by default a SystemClock over
 * the Win32 performance counter, tick count and local time. setClockSource swaps the source
 * atomically and falls back to the system clock on null. Each reading loads the current source
 * once. qpcScaled turns a counter reading into whole units per second, and nowTicks and nowNs are
 * built on it.
 */
#include "qv4/core/Clock.h"

#include <atomic>

#include <windows.h>

namespace qv4 {

namespace {

class SystemClock final : public IClockSource {
public:
    bool performanceCounter(uint64_t& counter, uint64_t& frequency) override
    {
        LARGE_INTEGER value;
        LARGE_INTEGER perSecond;
        if (!QueryPerformanceCounter(&value) || !QueryPerformanceFrequency(&perSecond))
            return false;
        counter = static_cast<uint64_t>(value.QuadPart);
        frequency = static_cast<uint64_t>(perSecond.QuadPart);
        return true;
    }

    uint32_t tickCount() override { return GetTickCount(); }

    LocalTime localTime() override
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    }
};

SystemClock g_systemClock;
std::atomic<IClockSource*> g_clockSource{&g_systemClock};

IClockSource& clockSource()
{
    return *g_clockSource.load(std::memory_order_acquire);
}

}  // namespace

void setClockSource(IClockSource* source)
{
    g_clockSource.store(source != nullptr ? source : &g_systemClock, std::memory_order_release);
}

uint64_t qpcScaled(uint32_t unitsPerSecond)
{
    uint64_t counter = 0;
    uint64_t frequency = 0;
    if (!clockSource().performanceCounter(counter, frequency) || frequency == 0)
        return 0;
    // The 128-bit product keeps the result exact after any uptime.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(counter) * unitsPerSecond / frequency);
}

int32_t nowTicks()
{
    // Example: a counter of 30,000,000 at 10 MHz gives 30,000 ticks, or 3 seconds. After 2^32
    // ticks (about 4.97 days) the value wraps, and the cast to int32_t can make it negative.
    return static_cast<int32_t>(static_cast<uint32_t>(qpcScaled(10000)));
}

uint64_t nowNs()
{
    return qpcScaled(1000000000);
}

uint32_t nowTickCount()
{
    return clockSource().tickCount();
}

LocalTime nowLocalTime()
{
    return clockSource().localTime();
}

}  // namespace qv4

#pragma once
#include <cstdint>

#include "qv4/core/Clock.h"

// Replaces the library's clocks while it lives. Time moves only when the test
// moves it (or by stepNsPerRead on every counter reading). The counter runs at
// 10 MHz unless the test sets another frequency.
class FakeClock final : public qv4::IClockSource {
public:
    FakeClock() { qv4::setClockSource(this); }
    ~FakeClock() override { qv4::setClockSource(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Moves the performance counter and the tick count (not the local time).
    void advanceNs(uint64_t ns)
    {
        counter += static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * frequency / 1000000000);
        tickCountMs += static_cast<uint32_t>(ns / 1000000);
    }
    void advanceMs(uint64_t ms) { advanceNs(ms * 1000000); }
    void advanceTicks(uint64_t ticks) { advanceNs(ticks * 100000); }

    bool performanceCounter(uint64_t& value, uint64_t& perSecond) override
    {
        if (!counterWorks)
            return false;
        value = counter;
        perSecond = frequency;
        advanceNs(stepNsPerRead);
        return true;
    }
    uint32_t tickCount() override { return tickCountMs; }
    qv4::LocalTime localTime() override { return local; }

    uint64_t counter = 0;
    uint64_t frequency = 10000000;
    bool counterWorks = true;
    uint64_t stepNsPerRead = 0;
    uint32_t tickCountMs = 0;
    qv4::LocalTime local{2024, 3, 5, 9, 5, 7, 42};
};

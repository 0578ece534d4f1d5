#pragma once
#include <cstdint>

// The clocks of the library. Intervals are measured on the performance
// counter, which the wall clock does not move. Tests replace every clock at
// once with setClockSource, so timing rules are checked without waiting.

namespace qv4 {

// The local date and time as GetLocalTime gives it.
struct LocalTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

class IClockSource {
public:
    virtual ~IClockSource() = default;
    // False when the counter or its frequency cannot be read.
    virtual bool performanceCounter(uint64_t& counter, uint64_t& frequency) = 0;
    // Milliseconds since system start, wrapping at 2^32 (GetTickCount).
    virtual uint32_t tickCount() = 0;
    virtual LocalTime localTime() = 0;
};

// Replaces the system clocks; null restores them. Meant for tests: set it
// while no other thread reads the clocks.
void setClockSource(IClockSource* source);

// counter × unitsPerSecond / frequency, exact; 0 when the counter cannot be
// read or its frequency is 0.
uint64_t qpcScaled(uint32_t unitsPerSecond);
// The counter in 0.1 ms ticks, cut to its low 32 bits.
int32_t nowTicks();
uint64_t nowNs();
uint32_t nowTickCount();
LocalTime nowLocalTime();

}  // namespace qv4

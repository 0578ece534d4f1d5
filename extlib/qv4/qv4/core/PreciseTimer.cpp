/*
 * Implements the nanosecond interval timer. Each reading subtracts the stored start from nowNs,
 * and the micro- and millisecond readings divide that down, truncating. The track functions clamp
 * a reading to 32 bits before comparing it with the caller's extreme.
 */
#include "qv4/core/PreciseTimer.h"

#include <limits>

#include "qv4/core/Clock.h"

namespace qv4 {

namespace {

uint32_t clamped(uint64_t value)
{
    // Saturates rather than wrapping: a reading above the 32-bit maximum becomes that maximum.
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value > kMax ? kMax : value);
}

uint32_t keepMax(uint64_t elapsed, uint32_t& max)
{
    const uint32_t value = clamped(elapsed);
    if (value > max)
        max = value;
    return value;
}

// The caller's min must start high, such as the 32-bit maximum, or no reading can lower it; the
// clamped reading is returned either way.
uint32_t keepMin(uint64_t elapsed, uint32_t& min)
{
    const uint32_t value = clamped(elapsed);
    if (value < min)
        min = value;
    return value;
}

}  // namespace

PreciseTimer::PreciseTimer() : m_startNs(nowNs()) {}

uint64_t PreciseTimer::restart()
{
    m_startNs = nowNs();
    return m_startNs;
}

uint64_t PreciseTimer::elapsedNs() const
{
    // Unsigned subtraction, so the result is taken modulo 2^64.
    return nowNs() - m_startNs;
}

uint64_t PreciseTimer::elapsedUs() const
{
    return elapsedNs() / 1000;
}

uint64_t PreciseTimer::elapsedMs() const
{
    return elapsedNs() / 1000000;
}

uint32_t PreciseTimer::trackMaxMs(uint32_t& max) const
{
    return keepMax(elapsedMs(), max);
}

uint32_t PreciseTimer::trackMinMs(uint32_t& min) const
{
    return keepMin(elapsedMs(), min);
}

uint32_t PreciseTimer::trackMaxUs(uint32_t& max) const
{
    return keepMax(elapsedUs(), max);
}

uint32_t PreciseTimer::trackMinUs(uint32_t& min) const
{
    return keepMin(elapsedUs(), min);
}

}  // namespace qv4

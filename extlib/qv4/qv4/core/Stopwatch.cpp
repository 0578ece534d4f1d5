/*
 * Runs the stopwatch on the tick clock by moving the start tick instead of keeping a running
 * total. Pausing records a stop tick, and resuming shifts the start so the paused span drops out.
 * All tick arithmetic goes through unsigned 32-bit values, so it wraps without signed overflow.
 */
#include "qv4/core/Stopwatch.h"

#include "qv4/core/Clock.h"

namespace qv4 {

namespace {

constexpr int32_t kTicksPerMs = 10;

// later − earlier in 32-bit two's complement.
int32_t tickDifference(int32_t later, int32_t earlier)
{
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

int32_t ticksBefore(int32_t tick, int32_t ticks)
{
    return static_cast<int32_t>(static_cast<uint32_t>(tick) - static_cast<uint32_t>(ticks));
}

int32_t ticksAfter(int32_t tick, int32_t ticks)
{
    return static_cast<int32_t>(static_cast<uint32_t>(tick) + static_cast<uint32_t>(ticks));
}

}  // namespace

void Stopwatch::start()
{
    startAgo(0);
}

void Stopwatch::startAgo(int32_t ms)
{
    m_stopTick = 0;
    m_running = true;
    // The milliseconds become ticks in unsigned arithmetic: startAgo(500) puts the start 5000
    // ticks back, so elapsedMs reads 500 at once.
    m_startTick = ticksBefore(nowTicks(), static_cast<int32_t>(static_cast<uint32_t>(ms) * kTicksPerMs));
}

int32_t Stopwatch::stop()
{
    pause();
    return elapsedMs();
}

void Stopwatch::pause()
{
    if (!m_running)
        return;
    m_stopTick = nowTicks();
    m_running = false;
}

void Stopwatch::resume()
{
    if (m_running)
        return;
    // The new start is now minus the ticks elapsed at the pause: paused 300 ticks after the start
    // and resumed at tick 1000, the start becomes 700.
    m_startTick = ticksBefore(nowTicks(), tickDifference(m_stopTick, m_startTick));
    m_running = true;
}

int32_t Stopwatch::elapsedMs() const
{
    return elapsedTicks() / kTicksPerMs;
}

bool Stopwatch::periodElapsed(int32_t ms)
{
    if (!m_running || elapsedMs() < ms)
        return false;
    // Only ms is added to the start, not the full elapsed time, so an overshoot stays counted
    // toward the next period.
    advanceStart(static_cast<int32_t>(static_cast<uint32_t>(ms) * kTicksPerMs));
    return true;
}

int32_t Stopwatch::elapsedTicks() const
{
    return tickDifference(m_running ? nowTicks() : m_stopTick, m_startTick);
}

void Stopwatch::advanceStart(int32_t ticks)
{
    m_startTick = ticksAfter(m_startTick, ticks);
}

}  // namespace qv4

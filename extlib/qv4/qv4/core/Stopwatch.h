#pragma once
#include <cstdint>

namespace qv4 {

// An interval timer counting 0.1 ms ticks (nowTicks) in 32 bits, read in
// milliseconds truncated toward zero. Differences are taken modulo 2^32, so
// readings are exact for up to 2^31 ticks (about 2.48 days) across the wrap.
// A default-constructed stopwatch is stopped and reads 0.
class Stopwatch {
public:
    void start();
    // Starts as if started ms ago, so that a period test can pass at once.
    void startAgo(int32_t ms);
    // Stops a running stopwatch; returns the elapsed ms either way.
    int32_t stop();
    void pause();
    // Continues from the elapsed time at the pause; the paused time is not counted.
    void resume();

    int32_t elapsedMs() const;
    bool isRunning() const { return m_running; }

    // True when running and at least ms have passed since the start; the start
    // then advances by exactly ms, so a late test does not shift later deadlines.
    bool periodElapsed(int32_t ms);

    // Tick-level access for deadlines counted in ticks.
    int32_t elapsedTicks() const;
    void advanceStart(int32_t ticks);

private:
    int32_t m_startTick = 0;
    int32_t m_stopTick = 0;  // meaningful while not running
    bool m_running = false;
};

}  // namespace qv4

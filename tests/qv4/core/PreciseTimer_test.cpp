/*
 * Tests PreciseTimer against a FakeClock whose counter the test moves by hand. It checks elapsed
 * time in ns, us and ms with truncation, restart, exact period tests with a high-frequency counter
 * after long uptime, and the min and max trackers that clamp to 32 bits.
 */
#include "qv4/core/PreciseTimer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qv4/core/FakeClock.h"

namespace {

TEST(PreciseTimer, RunsFromConstructionAndRestarts)
{
    FakeClock clock;
    clock.advanceMs(10);
    qv4::PreciseTimer timer;
    clock.advanceNs(1234500);
    // 1234500 ns is truncated to 1234 us and to 1 ms.
    EXPECT_EQ(timer.elapsedNs(), 1234500u);
    EXPECT_EQ(timer.elapsedUs(), 1234u);
    EXPECT_EQ(timer.elapsedMs(), 1u);
    // The 11234500 returned also counts the 10 ms advanced before construction; elapsed time then
    // restarts from 0.
    EXPECT_EQ(timer.restart(), 11234500u);
    EXPECT_EQ(timer.elapsedNs(), 0u);
}

TEST(PreciseTimer, PeriodFiresNeitherEarlyNorLateAfterDaysOfUptime)
{
    FakeClock clock;
    clock.frequency = 2400000000ull;
    // A 2.4 GHz counter already at 30 days of ticks checks that large counter values lose no
    // precision in the conversion.
    clock.counter = clock.frequency * 86400 * 30;
    qv4::PreciseTimer timer;
    // One tick short of a quarter second is below 250 ms but reaches 249999 us. One more tick
    // makes exactly 250000000 ns.
    clock.counter += clock.frequency / 4 - 1;
    EXPECT_FALSE(timer.hasElapsedMs(250));
    EXPECT_TRUE(timer.hasElapsedUs(249999));
    clock.counter += 1;
    EXPECT_TRUE(timer.hasElapsedMs(250));
    EXPECT_TRUE(timer.hasElapsedNs(250000000));
    EXPECT_FALSE(timer.hasElapsedNs(250000001));
}

TEST(PreciseTimer, TrackersKeepExtremesAndClampTo32Bits)
{
    FakeClock clock;
    qv4::PreciseTimer timer;
    uint32_t max = 0;
    uint32_t min = UINT32_MAX;
    clock.advanceMs(7);
    // Each tracker returns the elapsed time in its unit and raises max or lowers min when that
    // time goes past it: 7 ms, then 7000 us.
    EXPECT_EQ(timer.trackMaxMs(max), 7u);
    EXPECT_EQ(timer.trackMinMs(min), 7u);
    EXPECT_EQ(timer.trackMaxUs(max), 7000u);
    EXPECT_EQ(max, 7000u);
    clock.advanceMs(3);
    EXPECT_EQ(timer.trackMinMs(min), 10u);
    EXPECT_EQ(min, 7u);

    // About 2^33 ms no longer fits in 32 bits and is reported as UINT32_MAX. min keeps 7 because
    // the clamped value is larger.
    clock.advanceMs(uint64_t{1} << 33);
    max = 5;
    EXPECT_EQ(timer.trackMaxMs(max), UINT32_MAX);
    EXPECT_EQ(max, UINT32_MAX);
    EXPECT_EQ(timer.trackMinUs(min), UINT32_MAX);
    EXPECT_EQ(min, 7u);
}

}  // namespace

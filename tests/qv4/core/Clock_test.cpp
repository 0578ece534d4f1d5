/*
 * Tests the counter-based clock functions against a FakeClock installed as the clock source.
 * qpcScaled turns the raw counter into units of the given rate, and nowNs and nowTicks build on
 * that reading. A failed counter or a zero frequency makes them return zero. Once the FakeClock is
 * destroyed, the real system clocks are used again.
 */
#include "qv4/core/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qv4/core/FakeClock.h"

namespace {

TEST(Clock, ScaledCounterIsExactAfterLongUptime)
{
    struct Case {
        uint64_t counter;
        uint64_t frequency;
        uint32_t unitsPerSecond;
        uint64_t expected;
    };
    // Each case expects counter * unitsPerSecond / frequency computed without overflow, e.g.
    // 36000000000 * 10000 / 10000000 = 36000000. The last case's product would overflow 64 bits,
    // yet it must give exactly 4000000000.
    const Case cases[] = {
        {36000000000ull, 10000000, 10000, 36000000},                           // one hour in ticks
        {3092726880001ull, 3579545, 1000000000, 864000000000279ull},           // ten days, odd frequency
        {6220800123456789ull, 2400000000ull, 1000000000, 2592000051440328ull}, // thirty days at 2.4 GHz
        {UINT64_MAX, UINT64_MAX, 4000000000u, 4000000000u},
    };
    FakeClock clock;
    for (const Case& c : cases) {
        clock.counter = c.counter;
        clock.frequency = c.frequency;
        EXPECT_EQ(qv4::qpcScaled(c.unitsPerSecond), c.expected) << c.counter << " / " << c.frequency;
    }
}

TEST(Clock, ReadsZeroWhenTheCounterFailsOrHasNoFrequency)
{
    FakeClock clock;
    clock.counter = 123456789;
    clock.counterWorks = false;
    // The counter reports failure, so even a nonzero counter value reads as zero.
    EXPECT_EQ(qv4::nowNs(), 0u);
    EXPECT_EQ(qv4::nowTicks(), 0);
    clock.counterWorks = true;
    clock.frequency = 0;
    EXPECT_EQ(qv4::nowNs(), 0u);
    EXPECT_EQ(qv4::qpcScaled(1000000), 0u);
}

// At 10000 Hz one count is one tick, so the counter value itself is the tick value. 2^32 + 5 keeps
// only 5, 2^31 becomes INT32_MIN, and 2^32 - 1 becomes -1.
TEST(Clock, TicksKeepTheLow32BitsAsSignedValue)
{
    FakeClock clock;
    clock.frequency = 10000;  // one count per tick
    clock.counter = (1ull << 32) + 5;
    EXPECT_EQ(qv4::nowTicks(), 5);
    clock.counter = 1ull << 31;
    EXPECT_EQ(qv4::nowTicks(), INT32_MIN);
    clock.counter = (1ull << 32) - 1;
    EXPECT_EQ(qv4::nowTicks(), -1);
}

TEST(Clock, FakeSourceReplacesEveryClockUntilRemoved)
{
    {
        FakeClock clock;
        clock.tickCountMs = 77;
        EXPECT_EQ(qv4::nowTickCount(), 77u);
        EXPECT_EQ(qv4::nowLocalTime().year, 2024);
        // The fake counter starts at 0 and does not step per read, so nowNs is 0. The year comes
        // from FakeClock's default local time.
        EXPECT_EQ(qv4::nowNs(), 0u);
    }
    // The FakeClock left scope and took itself out as the source, so these reads come from the
    // real clocks.
    const uint64_t first = qv4::nowNs();
    const uint64_t second = qv4::nowNs();
    EXPECT_GT(first, 0u);
    EXPECT_GE(second, first);
    const qv4::LocalTime local = qv4::nowLocalTime();
    EXPECT_GE(local.year, 2020);
    EXPECT_TRUE(local.month >= 1 && local.month <= 12);
}

}  // namespace

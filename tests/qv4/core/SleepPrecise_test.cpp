#include "qv4/core/SleepPrecise.h"

#include <gtest/gtest.h>

#include "qv4/core/FakeClock.h"

namespace {

TEST(SleepPrecise, ZeroReturnsWithoutReadingTheClock)
{
    FakeClock clock;
    qv4::sleepPrecise(0);
    EXPECT_EQ(clock.counter, 0u);
}

TEST(SleepPrecise, WaitsUntilTheMicrosecondClockShowsTheTime)
{
    FakeClock clock;
    clock.stepNsPerRead = 300000;  // each look at the clock moves it 0.3 ms
    qv4::sleepPrecise(2);
    // 2 ms − 0.1 ms needs seven steps after the first reading.
    EXPECT_EQ(clock.counter, 8u * 3000);
}

}  // namespace

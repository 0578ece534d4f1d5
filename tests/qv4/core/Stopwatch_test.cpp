/*
 * Checks a stopwatch that reads a FakeClock, with each test moving the fake clock by milliseconds
 * or ticks and then reading elapsed time, running state or period checks. The cases show ten ticks
 * to the millisecond and that elapsed time grows only while running. They also show that
 * periodElapsed moves the start forward by one period instead of restarting.
 */
#include "qv4/core/Stopwatch.h"

#include <gtest/gtest.h>

#include "qv4/core/FakeClock.h"

namespace {

class StopwatchTest : public testing::Test {
protected:
    // Declared before watch, so the fake clock is built first and destroyed last.
    FakeClock clock;
    qv4::Stopwatch watch;
};

TEST_F(StopwatchTest, DefaultIsStoppedAtZeroAndResumeCountsFromZero)
{
    // The 1000 ms that pass before the first resume are never counted.
    clock.advanceMs(1000);
    EXPECT_FALSE(watch.isRunning());
    EXPECT_EQ(watch.elapsedMs(), 0);
    watch.resume();
    clock.advanceMs(5);
    EXPECT_TRUE(watch.isRunning());
    EXPECT_EQ(watch.elapsedMs(), 5);
}

TEST_F(StopwatchTest, ReadsWholeMillisecondsOfTicks)
{
    watch.start();
    clock.advanceTicks(9);
    EXPECT_EQ(watch.elapsedMs(), 0);
    EXPECT_EQ(watch.elapsedTicks(), 9);
    clock.advanceTicks(1);
    EXPECT_EQ(watch.elapsedMs(), 1);
}

TEST_F(StopwatchTest, StartAgoReadsItsMillisecondsAtOnce)
{
    watch.startAgo(500);
    EXPECT_EQ(watch.elapsedMs(), 500);
    EXPECT_TRUE(watch.periodElapsed(500));
}

TEST_F(StopwatchTest, PausedTimeIsNotCounted)
{
    watch.start();
    clock.advanceMs(30);
    watch.pause();
    clock.advanceMs(100);
    EXPECT_EQ(watch.elapsedMs(), 30);
    watch.resume();
    clock.advanceMs(20);
    EXPECT_EQ(watch.elapsedMs(), 50);
}

TEST_F(StopwatchTest, StopOnAStoppedStopwatchChangesNothing)
{
    watch.start();
    clock.advanceMs(40);
    EXPECT_EQ(watch.stop(), 40);
    clock.advanceMs(60);
    EXPECT_EQ(watch.stop(), 40);
    EXPECT_EQ(watch.elapsedMs(), 40);
    EXPECT_FALSE(watch.isRunning());
}

TEST_F(StopwatchTest, ExactAcrossTheWrapOfTheTickCounter)
{
    clock.frequency = 10000;  // one count per tick
    // The counter starts 100 counts below 2^32, so it passes that value within the first 100 of
    // the 1296000000 counts; at 10000 counts per second that is 129600 s, or 129600000 ms.
    clock.counter = (1ull << 32) - 100;
    watch.start();
    clock.counter += 1296000000;  // 36 hours
    EXPECT_EQ(watch.elapsedMs(), 129600000);
}

TEST_F(StopwatchTest, PeriodElapsedAdvancesTheStartByWholePeriods)
{
    EXPECT_FALSE(watch.periodElapsed(0)) << "a stopped stopwatch never elapses";
    watch.start();
    clock.advanceMs(999);
    EXPECT_FALSE(watch.periodElapsed(1000));
    clock.advanceMs(1);
    EXPECT_TRUE(watch.periodElapsed(1000));
    EXPECT_EQ(watch.elapsedMs(), 0);

    // A late check keeps the later deadlines where they were.
    clock.advanceMs(2500);
    // After 2500 ms more, the first check moves the start by 1000 (1500 left), the second by 1000
    // again (500 left), and the third finds less than a period.
    EXPECT_TRUE(watch.periodElapsed(1000));
    EXPECT_TRUE(watch.periodElapsed(1000));
    EXPECT_FALSE(watch.periodElapsed(1000));
    EXPECT_EQ(watch.elapsedMs(), 500);
}

TEST_F(StopwatchTest, StartCanBeAdvancedInTicks)
{
    watch.start();
    clock.advanceTicks(54999);
    EXPECT_EQ(watch.elapsedTicks(), 54999);
    clock.advanceTicks(3);
    // 55002 ticks have passed, so moving the start 55000 ticks later leaves 2.
    watch.advanceStart(55000);
    EXPECT_EQ(watch.elapsedTicks(), 2);
}

}  // namespace

#include "ZelHost/ZelEventCollector.h"

#include <gtest/gtest.h>

namespace {

// A start or end stamp lies between the local times taken around the call.
void expectStampedNow(PackedTime stamp, PackedTime before, PackedTime after)
{
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_NE(stamp, 0u);
}

} // namespace

TEST(ZelEventCollector, ActiveStateOpensAndInactiveClosesAnInterval)
{
    ZelEventCollector c;
    const PackedTime before = packDeviceTime();
    c.onTriggerRegister(123, 0x00);
    c.onTriggerRegister(123, 0x80); // trigger 4: bits 7-6 = 2
    const PackedTime opened = packDeviceTime();
    TriggerEvent e = c.lastEvent(4);
    EXPECT_TRUE(e.isOpen());
    expectStampedNow(e.start, before, opened);
    EXPECT_EQ(e.end, 0u);
    EXPECT_EQ(e.value, 0x10000u);

    c.onTriggerRegister(123, 0x40); // state 1: inactive
    e = c.lastEvent(4);
    EXPECT_FALSE(e.isOpen());
    EXPECT_EQ(e.endValue, 0x10000u);
    expectStampedNow(e.end, opened, packDeviceTime());
    EXPECT_EQ(c.history(4).size(), 1u);
    for (std::uint64_t other : {0, 3, 5, 7})
        EXPECT_TRUE(c.history(other).empty()) << other;
}

TEST(ZelEventCollector, TransitionsBetweenStates)
{
    struct Step {
        std::uint16_t reg;
        std::uint16_t value;
        std::size_t intervals; // of trigger 0
        bool open;
    };
    const Step steps[] = {
        {122, 0xC0, 1, true},  // active at the first reading: opens at once
        {122, 0xC0, 1, true},  // the same again opens nothing more
        {122, 0x80, 1, true},  // 3 -> 2: still active
        {122, 0x3F, 1, false}, // other triggers change, trigger 0 goes to 0
        {122, 0x3F, 1, false},
        {121, 0xFF, 1, false}, // the tag word is no trigger state
        {128, 0xFF, 1, false},
        {122, 0xBF, 2, true},
        {122, 0x7F, 2, false}, // 1 is inactive
    };
    ZelEventCollector c;
    for (const Step& s : steps) {
        c.onTriggerRegister(s.reg, s.value);
        SCOPED_TRACE(testing::Message() << s.reg << " " << s.value);
        EXPECT_EQ(c.history(0).size(), s.intervals);
        EXPECT_EQ(c.lastEvent(0).isOpen(), s.open);
    }
    // Triggers 1 to 3 (value 0x3F: states 3, 3, 3) opened at the fourth step.
    for (std::uint64_t t : {1, 2, 3}) {
        EXPECT_EQ(c.history(t).size(), 1u) << t;
        EXPECT_TRUE(c.lastEvent(t).isOpen()) << t;
    }
}

TEST(ZelEventCollector, EveryRegisterFeedsItsFourTriggers)
{
    ZelEventCollector c;
    for (std::uint16_t reg = 122; reg <= 127; ++reg)
        c.onTriggerRegister(reg, 0x08); // bits 3-2: the third trigger of the register
    for (std::uint64_t t = 0; t < 24; ++t)
        EXPECT_EQ(c.history(t).size(), t % 4 == 2 ? 1u : 0u) << t;
}

TEST(ZelEventCollector, TriggerWithoutIntervalsAndReset)
{
    ZelEventCollector c;
    TriggerEvent e = c.lastEvent(9);
    EXPECT_EQ(e.start, 0u);
    EXPECT_EQ(e.end, 0u);
    EXPECT_EQ(e.value, 0xFFFFFFFFu);
    EXPECT_EQ(e.endValue, 0xFFFFFFFFu);
    EXPECT_TRUE(c.history(1000).empty());

    c.onTriggerRegister(127, 0x03);
    EXPECT_EQ(c.history(23).size(), 1u);
    c.reset();
    EXPECT_TRUE(c.history(23).empty());
}

TEST(ZelEventCollector, HistoryKeepsOnlyTheLatestIntervals)
{
    ZelEventCollector c;
    for (std::size_t i = 0; i < ZelEventCollector::kMaxIntervals + 10; ++i) {
        c.onTriggerRegister(124, 0x80);
        c.onTriggerRegister(124, 0x00);
    }
    c.onTriggerRegister(124, 0x80);
    EXPECT_EQ(c.history(8).size(), ZelEventCollector::kMaxIntervals);
    EXPECT_TRUE(c.lastEvent(8).isOpen());
    EXPECT_FALSE(c.history(8).front().isOpen());
}

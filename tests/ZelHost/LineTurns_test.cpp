#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestClock.h"
#include "ZelHost/LineTurns.h"

namespace {

class LineTurnsTest : public ::testing::Test
{
protected:
    // The devices that go in the next count turns, "-" where none may go,
    // each charged lineMs (the slow one slowMs) for its request, while the
    // devices of ready have work.
    std::string turns(const std::vector<std::uint8_t>& ready, int count, std::int32_t lineMs,
                      std::uint8_t slow = 255, std::int32_t slowMs = 0)
    {
        std::string order;
        for (int k = 0; k < count; ++k) {
            m_turns.noteReady(ready);
            std::uint8_t address = 0;
            if (!m_turns.next(ready, m_askable, address)) {
                m_clock.advanceMs(static_cast<std::uint64_t>(lineMs));
                order += "- ";
                continue;
            }
            m_turns.take(address);
            const std::int32_t ms = address == slow ? slowMs : lineMs;
            m_turns.charge(address, ms);
            m_clock.advanceMs(static_cast<std::uint64_t>(ms));
            order += std::to_string(address) + " ";
        }
        return order;
    }

    static int count(const std::string& order, const std::string& turn)
    {
        int n = 0;
        for (std::size_t at = order.find(turn); at != std::string::npos; at = order.find(turn, at + 1))
            ++n;
        return n;
    }

    TestClock m_clock;
    LineTurns m_turns;
    std::vector<std::uint8_t> m_askable = {3, 5, 7, 9};
};

TEST_F(LineTurnsTest, DevicesEvenInLineTimeGoInRotation)
{
    EXPECT_EQ(turns({3, 5, 7}, 7, 30), "3 5 7 3 5 7 3 ");
    // Work of several devices takes its turn as one more.
    m_turns = LineTurns{};
    EXPECT_EQ(turns({0, 5, 7}, 6, 30), "5 7 0 5 7 0 ");
}

TEST_F(LineTurnsTest, ADeviceWhoseAnswersTakeLongWaitsWhileTheOthersHaveWork)
{
    // Device 9 takes 1.2 s a request, the others 30 ms: they go about
    // forty times for each of its turns.
    const std::string order = turns({3, 5, 9}, 90, 30, 9, 1200);
    EXPECT_GE(count(order, "9 "), 1) << order;
    EXPECT_LE(count(order, "9 "), 3) << order;
    // What it used long ago no longer counts.
    m_clock.advanceMs(10 * LineTurns::kHalfLifeMs);
    const std::string both = turns({3, 9}, 2, 30);
    EXPECT_TRUE(both == "3 9 " || both == "9 3 ") << both;
}

// Device 3 reads a log page, which takes 30 ms, 330 ms after the last one;
// device 9 has work all the time and takes 1.2 s a request. The pages
// device 3 reads in a minute.
int pagesBesideASlowDevice(LineTurns& turns, TestClock& clock, const std::vector<std::uint8_t>& askable)
{
    constexpr std::int32_t kPageMs = 30, kPaceMs = 330, kSlowMs = 1200, kStepMs = 10;
    int pages = 0;
    std::int32_t nextPageMs = 0;
    for (std::int32_t t = 0; t < 60000;) {
        std::vector<std::uint8_t> ready = {9};
        if (t >= nextPageMs)
            ready.push_back(3);
        turns.noteReady(ready);
        std::uint8_t address = 0;
        std::int32_t ms = kStepMs;
        if (turns.next(ready, askable, address)) {
            turns.take(address);
            ms = address == 3 ? kPageMs : kSlowMs;
            turns.charge(address, ms);
            if (address == 3) {
                ++pages;
                nextPageMs = t + ms + kPaceMs;
            }
        }
        clock.advanceMs(static_cast<std::uint64_t>(ms));
        t += ms;
    }
    return pages;
}

TEST_F(LineTurnsTest, ADeviceAheadOfOneSharingTheLineWaitsWhileThatOneHasNothingReady)
{
    // Alone, device 3 reads 166 pages a minute.
    const int pages = pagesBesideASlowDevice(m_turns, m_clock, {3, 9});
    EXPECT_GE(pages, 166 * 4 / 5);
    std::printf("[ measured ] %d pages a minute beside a device that takes 1.2 s a request\n", pages);
    // Device 3 no longer has work: device 9 has the line to itself.
    m_clock.advanceMs(LineTurns::kSharingMs);
    EXPECT_EQ(turns({9}, 2, 30, 9, 1200), "9 9 ");
    // Nor is one that cannot be asked waited for.
    turns({3}, 1, 30);
    m_askable = {9};
    EXPECT_EQ(turns({9}, 2, 30, 9, 1200), "9 9 ");
}

} // namespace

// A clock for connection tests that every thread may read while the test
// moves it: the connection's thread polls its timers, the test advances time.
#pragma once

#include <atomic>
#include <cstdint>

#include "qv4/core/Clock.h"

class TestClock final : public qv4::IClockSource
{
public:
    // Install before any connection exists and remove after all are stopped.
    TestClock() { qv4::setClockSource(this); }
    ~TestClock() override { qv4::setClockSource(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void advanceMs(std::uint64_t ms) { m_ns.fetch_add(ms * 1000000); }
    // Every reading of the counter moves time on by this much, so that waits
    // end without the test moving the clock.
    void setStepPerReadUs(std::uint64_t us) { m_stepNs.store(us * 1000); }

    bool performanceCounter(std::uint64_t& counter, std::uint64_t& frequency) override
    {
        counter = m_ns.fetch_add(m_stepNs.load());
        frequency = 1000000000;
        return true;
    }
    std::uint32_t tickCount() override { return static_cast<std::uint32_t>(m_ns.load() / 1000000); }
    qv4::LocalTime localTime() override { return {2024, 10, 30, 9, 5, 7, 42}; }

private:
    std::atomic<std::uint64_t> m_ns{1000000000000ull};
    std::atomic<std::uint64_t> m_stepNs{0};
};

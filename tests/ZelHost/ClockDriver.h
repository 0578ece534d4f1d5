// Moves a TestClock on from a thread of its own, so that a connection's long
// operations (a scan of 250 addresses, a reset's listening windows) run in a
// fraction of their real length while real peers still answer in time.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "TestClock.h"

class ClockDriver
{
public:
    // Every real millisecond the clock moves on by rate() milliseconds.
    ClockDriver(TestClock& clock, std::function<int()> rate) : m_clock(clock), m_rate(std::move(rate))
    {
        m_thread = std::thread([this] { run(); });
    }
    ClockDriver(TestClock& clock, int rate) : ClockDriver(clock, [rate] { return rate; }) {}
    ~ClockDriver()
    {
        m_stop = true;
        m_thread.join();
    }
    ClockDriver(const ClockDriver&) = delete;
    ClockDriver& operator=(const ClockDriver&) = delete;

private:
    void run()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_clock.advanceMs(static_cast<std::uint64_t>(m_rate()));
        }
    }

    TestClock& m_clock;
    std::function<int()> m_rate;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

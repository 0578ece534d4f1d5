/*
 * Records, for each alarm trigger of one device, the intervals in which it was active, using the
 * trigger-state registers that the device sends. onTriggerRegister compares each register with the
 * copy kept from the previous reading and calls startEvent or stopEvent on each 2-bit state
 * change. Readers get the history from a per-trigger map whose entry 25 serves as the shared empty
 * history for triggers that have none.
 */
#include "ZelHost/ZelEventCollector.h"

namespace {

// Entries that reset creates: 25 is the empty history of every trigger
// that has none of its own.
constexpr std::uint64_t kSpareEntry = 24;
constexpr std::uint64_t kEmptyEntry = 25;

bool isActive(unsigned state)
{
    // Bit 1 is set in states 2 and 3.
    return (state & 2) != 0;
}

} // namespace

ZelEventCollector::ZelEventCollector()
{
    reset();
}

void ZelEventCollector::reset()
{
    m_history.clear();
    // operator[] creates empty entries. history() depends on entry 25 existing, because at() would
    // throw if it were missing.
    m_history[kSpareEntry];
    m_history[kEmptyEntry];
}

void ZelEventCollector::onTriggerRegister(std::uint16_t reg, std::uint16_t value)
{
    if (reg < kFirstRegister || reg > kLastRegister)
        return;
    const std::size_t k = reg - kFirstRegister;
    for (unsigned j = 0; j < 4; ++j) {
        // For j = 0 the shift is 6 (bits 7-6). For example, register 123 with value 0x00C0 starts
        // trigger 4.
        const unsigned shift = 6 - 2 * j;
        const std::uint64_t index = k * 4 + j;
        const bool now = isActive((value >> shift) & 3u);
        const bool before = isActive((m_lastStates[k] >> shift) & 3u);
        if (now && !before)
            startEvent(index);
        else if (!now && before)
            stopEvent(index);
    }
    // This is stored after the loop, so each comparison above uses the previous reading.
    m_lastStates[k] = value;
}

void ZelEventCollector::startEvent(std::uint64_t index)
{
    std::deque<TriggerEvent>& intervals = m_history[index];
    // A second start while an interval is still open is ignored.
    if (!intervals.empty() && intervals.back().isOpen())
        return;
    intervals.push_back({packDeviceTime(), 0, TriggerEvent::kValue, TriggerEvent::kOpen});
    // Beyond 64 intervals the oldest one is dropped.
    if (intervals.size() > kMaxIntervals)
        intervals.pop_front();
}

void ZelEventCollector::stopEvent(std::uint64_t index)
{
    std::deque<TriggerEvent>& intervals = m_history[index];
    // A stop with no open interval does nothing.
    if (intervals.empty() || !intervals.back().isOpen())
        return;
    intervals.back().endValue = TriggerEvent::kValue;
    intervals.back().end = packDeviceTime();
}

TriggerEvent ZelEventCollector::lastEvent(std::uint64_t index) const
{
    const std::deque<TriggerEvent>& intervals = history(index);
    if (intervals.empty())
        return {0, 0, TriggerEvent::kOpen, TriggerEvent::kOpen};
    return intervals.back();
}

const std::deque<TriggerEvent>& ZelEventCollector::history(std::uint64_t index) const
{
    const auto found = m_history.find(index);
    return found != m_history.end() ? found->second : m_history.at(kEmptyEntry);
}

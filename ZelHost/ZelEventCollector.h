#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

#include "ZelHost/PackedTime.h"

// One interval in which an alarm rule (trigger) was active, stamped with the
// computer's local time.
struct TriggerEvent {
    static constexpr std::uint32_t kValue = 0x10000;
    static constexpr std::uint32_t kOpen = 0xFFFFFFFF;

    PackedTime start = 0;
    PackedTime end = 0; // 0 while open
    std::uint32_t value = kValue;
    std::uint32_t endValue = kOpen; // kValue once closed

    bool isOpen() const { return endValue == kOpen; }
};

// Watches the trigger states of one device (input registers 122..127, four
// 2-bit states per register, trigger 4k + j of register 122 + k in bits
// 7-6 for j = 0 down to bits 1-0 for j = 3) and records for every trigger
// the intervals in which it was active. States 2 and 3 are active. The
// history lives in memory only and keeps the latest intervals of each
// trigger, so a flapping input cannot make it grow without end.
//
// Owned by the device's ZelEndpointBackend; fed and read under the owning
// connection's mutex.
class ZelEventCollector
{
public:
    static constexpr std::uint16_t kFirstRegister = 122;
    static constexpr std::uint16_t kLastRegister = 127;
    static constexpr std::size_t kMaxIntervals = 64;

    ZelEventCollector();

    // Every input register the device sends; registers outside 122..127
    // are ignored. Before the first reading every state counts as 0, so a
    // trigger already active then opens an interval at that moment.
    void onTriggerRegister(std::uint16_t reg, std::uint16_t value);
    void reset();

    // The trigger's last interval; {0, 0, kOpen, kOpen} when it has none.
    TriggerEvent lastEvent(std::uint64_t index) const;
    // The trigger's intervals, oldest first.
    const std::deque<TriggerEvent>& history(std::uint64_t index) const;

private:
    void startEvent(std::uint64_t index);
    void stopEvent(std::uint64_t index);

    std::map<std::uint64_t, std::deque<TriggerEvent>> m_history;
    std::array<std::uint16_t, kLastRegister - kFirstRegister + 1> m_lastStates{};
};

#pragma once
#include <cstdint>

namespace qv4 {

// An interval timer on the nanosecond clock (nowNs), running from its
// construction. All differences are unsigned 64-bit.
class PreciseTimer {
public:
    PreciseTimer();

    // Starts again now; returns the new start.
    uint64_t restart();

    uint64_t elapsedNs() const;
    uint64_t elapsedUs() const;
    uint64_t elapsedMs() const;

    bool hasElapsedNs(uint64_t ns) const { return elapsedNs() >= ns; }
    bool hasElapsedUs(uint64_t us) const { return elapsedUs() >= us; }
    bool hasElapsedMs(uint64_t ms) const { return elapsedMs() >= ms; }

    // Each returns the elapsed time, clamped to 32 bits, and keeps the largest
    // (or smallest) reading seen in the caller's variable.
    uint32_t trackMaxMs(uint32_t& max) const;
    uint32_t trackMinMs(uint32_t& min) const;
    uint32_t trackMaxUs(uint32_t& max) const;
    uint32_t trackMinUs(uint32_t& min) const;

private:
    uint64_t m_startNs;
};

}  // namespace qv4

// The order in which the devices of a line take their turns below the
// user's commands, and the share of the line each may use. The device that
// used the least line time lately goes next, devices even in it in
// rotation. A device that used much more than another device sharing the
// line waits for it even while that one has nothing ready: a device whose
// answers take long, or that times out, costs its own work its slowness,
// not the others'.
#pragma once

#include <cstdint>
#include <vector>

#include "qv4/core/Stopwatch.h"

class LineTurns
{
public:
    // Work of several devices (a reload, a read of all) takes its turns as
    // one more device of this address.
    static constexpr std::uint8_t kSeveralDevices = 0;
    // Line time used counts half as much this much later.
    static constexpr std::int32_t kHalfLifeMs = 4000;
    // Devices whose use differs by less than this are even.
    static constexpr double kEvenMs = 20;
    // A device that used more than this more than one sharing the line
    // waits for it.
    static constexpr double kAheadMs = 300;
    // A device that can be asked shares the line while it had work ready
    // this recently: a page of its log, a poll, are due again soon.
    static constexpr std::int32_t kSharingMs = 1000;

    // The line time one request to the device took.
    void charge(std::uint8_t address, std::int32_t ms);
    // The devices with work that can go out now.
    void noteReady(const std::vector<std::uint8_t>& ready);
    // Of the devices with work ready, the one whose turn it is; false when
    // none may go now. askable: the devices that can be asked now.
    bool next(const std::vector<std::uint8_t>& ready, const std::vector<std::uint8_t>& askable,
              std::uint8_t& address) const;
    // The device at address takes its turn.
    void take(std::uint8_t address);

private:
    struct Use
    {
        std::uint8_t address = 0;
        double ms = 0; // as it stood at since
        qv4::Stopwatch since;
        qv4::Stopwatch sinceReady;
    };

    Use& use(std::uint8_t address);
    const Use* find(std::uint8_t address) const;
    double usedMs(std::uint8_t address) const;
    bool shares(std::uint8_t address) const;

    std::vector<Use> m_uses;
    std::uint8_t m_last = kSeveralDevices;
};

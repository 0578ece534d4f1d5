/*
 * Keeps, for each address, the line time it used, decaying with a half-life, and picks the next
 * device from it. charge folds each request's time into the address's total, noteReady marks who
 * has work, next chooses among the ready devices, and take records the chosen one so that the
 * following next rotates past it. Entries are made on first use and never removed.
 */
#include "ZelHost/LineTurns.h"

#include <algorithm>
#include <cmath>

namespace {

// Halves every kHalfLifeMs: 400 ms counts 200 after 4000 ms and 100 after 8000 ms.
double decayed(double ms, std::int32_t elapsedMs)
{
    return ms * std::exp2(-static_cast<double>(elapsedMs) / LineTurns::kHalfLifeMs);
}

} // namespace

LineTurns::Use& LineTurns::use(std::uint8_t address)
{
    const auto found =
        std::find_if(m_uses.begin(), m_uses.end(), [address](const Use& u) { return u.address == address; });
    if (found != m_uses.end())
        return *found;
    m_uses.push_back(Use{address, 0, {}, {}});
    return m_uses.back();
}

const LineTurns::Use* LineTurns::find(std::uint8_t address) const
{
    const auto found =
        std::find_if(m_uses.begin(), m_uses.end(), [address](const Use& u) { return u.address == address; });
    return found == m_uses.end() ? nullptr : &*found;
}

void LineTurns::charge(std::uint8_t address, std::int32_t ms)
{
    Use& u = use(address);
    // The old total is first decayed to now and the stopwatch then restarted, so ms always stands
    // as of since. A negative time adds nothing, and a first charge starts from zero.
    u.ms = (u.since.isRunning() ? decayed(u.ms, u.since.elapsedMs()) : 0) + std::max(ms, 0);
    u.since.start();
}

void LineTurns::noteReady(const std::vector<std::uint8_t>& ready)
{
    for (std::uint8_t address : ready)
        use(address).sinceReady.start();
}

double LineTurns::usedMs(std::uint8_t address) const
{
    const Use* u = find(address);
    if (!u || !u->since.isRunning())
        return 0;
    return decayed(u->ms, u->since.elapsedMs());
}

bool LineTurns::shares(std::uint8_t address) const
{
    const Use* u = find(address);
    return u && u->sinceReady.isRunning() && u->sinceReady.elapsedMs() < kSharingMs;
}

bool LineTurns::next(const std::vector<std::uint8_t>& ready, const std::vector<std::uint8_t>& askable,
                     std::uint8_t& address) const
{
    if (ready.empty())
        return false;
    // The floor is the least use among the ready devices and the askable ones that had work ready
    // within kSharingMs.
    double floor = usedMs(ready.front());
    for (std::uint8_t a : ready)
        floor = std::min(floor, usedMs(a));
    for (std::uint8_t a : askable) {
        if (shares(a))
            floor = std::min(floor, usedMs(a));
    }
    double least = -1;
    // Devices more than kAheadMs above the floor wait. Example: ready A 500, B 100, floor 100: A
    // is out (500 > 400). If all wait, 202 returns false.
    for (std::uint8_t a : ready) {
        const double used = usedMs(a);
        if (used <= floor + kAheadMs && (least < 0 || used < least))
            least = used;
    }
    if (least < 0)
        return false;
    // Among the even ones, the first after the device that went last.
    bool picked = false;
    // Among devices within kEvenMs of the least, the lowest address above m_last wins, else the
    // lowest overall: with m_last 5 and 3, 7, 9 even, 7; with m_last 9, 3.
    for (std::uint8_t a : ready) {
        if (usedMs(a) > least + kEvenMs)
            continue;
        const bool after = a > m_last;
        const bool pickAfter = picked && address > m_last;
        if (!picked || (after && !pickAfter) || (after == pickAfter && a < address)) {
            address = a;
            picked = true;
        }
    }
    return true;
}

void LineTurns::take(std::uint8_t address)
{
    m_last = address;
}

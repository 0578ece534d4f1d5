/*
 * Turns a seed into a whole test scenario: the line's mode, one to four devices, each troubled
 * device's timed fault phases, and the user's writes and page openings. Every random choice goes
 * through one Draw in a fixed order, so reordering, adding or skipping any draw changes every
 * later value and thus every scenario drawn from an existing seed. drawScenario builds the
 * devices, letting drawStretch append each troubled device's phases and stretches until the run's
 * end, then draws the actions and sorts them by time. The Scenario methods only read or filter the
 * result.
 */
#include "LineScenario.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "tools/simulator/DeviceFixture.h"

namespace line {

namespace {

// The generator's own draws, so that a seed means the same scenario on
// every standard library.
class Draw
{
public:
    explicit Draw(unsigned seed) : m_engine(seed) {}

    // lo..hi, both included.
    std::int64_t between(std::int64_t lo, std::int64_t hi)
    {
        // The engine's output modulo the range's size, shifted by lo: between(1, 100) takes
        // engine() % 100, which is 0..99, and adds 1.
        return lo + static_cast<std::int64_t>(m_engine() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // True for 'percent' of the 100 equally drawn values: chance(30) holds when the draw is 1..30.
    bool chance(int percent) { return between(1, 100) <= percent; }
    unsigned next() { return static_cast<unsigned>(m_engine()); }

private:
    std::mt19937_64 m_engine;
};

std::string ms(std::int64_t value)
{
    return std::to_string(value) + "ms";
}

// Faults that only change how the answers travel: split, and on a serial
// line garbage in front (a TCP stream carries none).
void drawNoise(Draw& draw, ModbusMode mode, SimFaults& faults, std::string& what)
{
    if (draw.chance(30)) {
        faults.splitAt = static_cast<int>(draw.between(1, 8));
        faults.splitGapMs = static_cast<int>(draw.between(10, 600));
        what += ", split at " + std::to_string(faults.splitAt) + " +" + ms(faults.splitGapMs);
    }
    // The mode is tested first, so a TCP scenario draws nothing here and its later draws differ
    // from an RTU one's.
    if (mode == ModbusMode::Rtu && draw.chance(20)) {
        const int count = static_cast<int>(draw.between(1, 3));
        for (int i = 0; i < count; ++i)
            faults.garbage.push_back(static_cast<std::uint8_t>(draw.between(0, 255)));
        what += ", " + std::to_string(count) + " garbage bytes";
    }
}

// Appends the phases of one stretch of a troubled device's schedule from
// fromMs on; returns its end.
std::int64_t drawStretch(Draw& draw, ModbusMode mode, DevicePlan& plan, std::int64_t fromMs, std::int64_t runMs)
{
    SimFaults faults;
    // Drawn before the kind, for every stretch including a restart, so each stretch uses the same
    // number of leading draws.
    faults.lateSeed = draw.next();
    std::string what;
    std::int64_t length = 0;
    bool answering = true;
    // Buckets of 0..99: prompt 22, slow 15, ramping 10, very late 12, silent 15, refusing 12,
    // prompt again 8, restart 6.
    const int kind = static_cast<int>(draw.between(0, 99));
    if (kind < 22) {
        what = "prompt";
        length = draw.between(10000, 60000);
    } else if (kind < 37) {
        faults.delayMs = static_cast<int>(draw.between(200, 6000));
        what = "slow " + ms(faults.delayMs);
        length = draw.between(20000, 120000);
        // Only delays under 4000 ms count as answering.
        answering = faults.delayMs < 4000;
    } else if (kind < 47) {
        // Ramping: a step every 5 s from one delay to another.
        const std::int64_t from = draw.between(200, 6000);
        const std::int64_t to = draw.between(200, 6000);
        length = draw.between(30000, 120000);
        // One phase per whole 5 s of the ramp: 32000 ms gives 6 steps, starting at 0, 5000, ...,
        // 25000 ms from fromMs.
        const std::int64_t steps = length / 5000;
        for (std::int64_t s = 0; s < steps; ++s) {
            SimFaults step = faults;
            // Linear from 'from' at step 0 to 'to' at the last step. For 1000 to 6000 over 6 steps
            // the delays are 1000, 2000, ..., 6000. The max keeps the divisor at least 1.
            step.delayMs = static_cast<int>(from + (to - from) * s / std::max<std::int64_t>(steps - 1, 1));
            plan.phases.push_back({fromMs + s * 5000, step, false});
        }
        plan.stretches.push_back({fromMs, fromMs + length, "slow ramping " + ms(from) + " to " + ms(to), false});
        return fromMs + length;
    } else if (kind < 59) {
        faults.lateByMs = static_cast<int>(draw.between(8000, 10000));
        if (draw.chance(50))
            faults.lateEvery = static_cast<int>(draw.between(2, 6));
        else
            faults.lateOneIn = static_cast<int>(draw.between(2, 5));
        faults.lateOutOfOrder = draw.chance(50);
        what = "very late " + ms(faults.lateByMs)
            + (faults.lateEvery != 0 ? " every " + std::to_string(faults.lateEvery)
                                     : " one in " + std::to_string(faults.lateOneIn))
            + (faults.lateOutOfOrder ? ", out of order" : ", in order");
        length = draw.between(20000, 90000);
        answering = false;
    } else if (kind < 74) {
        faults.silent = true;
        what = "silent";
        length = draw.between(10000, 600000);
        answering = false;
    } else if (kind < 86) {
        static constexpr std::uint8_t kCodes[] = {2, 4, 6};
        static constexpr std::uint8_t kFunctions[] = {0, 3, 4, 16};
        // Each array index is drawn in range, one draw per choice.
        faults.exceptionCode = kCodes[draw.between(0, 2)];
        faults.exceptionFunction = kFunctions[draw.between(0, 3)];
        what = "refusing function " + std::to_string(faults.exceptionFunction) + " with "
               + std::to_string(faults.exceptionCode);
        if (draw.chance(50)) {
            faults.lateByMs = static_cast<int>(draw.between(8000, 10000));
            faults.lateEvery = static_cast<int>(draw.between(2, 4));
            what += ", every " + std::to_string(faults.lateEvery) + " late by " + ms(faults.lateByMs);
            answering = false;
        }
        length = draw.between(15000, 60000);
    } else if (kind < 94) {
        what = "prompt";
        length = draw.between(20000, 60000);
    } else {
        // The phase's last field marks a restart. The restart is given a fixed 3 s stretch and
        // gets no noise.
        plan.phases.push_back({fromMs, faults, true});
        plan.stretches.push_back({fromMs, fromMs + 3000, "restart", false});
        return fromMs + 3000;
    }
    drawNoise(draw, mode, faults, what);
    // Trims the stretch that would run past the end, so the loop in drawScenario ends exactly at
    // runMs.
    length = std::min(length, runMs - fromMs);
    plan.phases.push_back({fromMs, faults, false});
    plan.stretches.push_back({fromMs, fromMs + length, what, answering});
    return fromMs + length;
}

} // namespace

std::uint16_t inputValue(std::uint8_t address, std::uint16_t reg)
{
    // Distinct per address and register: address 17, register 3 gives 17003. Products above 65535
    // wrap in the cast.
    return static_cast<std::uint16_t>(address * 1000 + reg);
}

Scenario drawScenario(unsigned seed, int minutes)
{
    Draw draw(seed);
    Scenario s;
    s.seed = seed;
    // The first draw, so a seed fixes its mode before anything else.
    s.mode = draw.chance(50) ? ModbusMode::Rtu : ModbusMode::Tcp;
    s.runMs = std::int64_t{minutes} * 60000;
    s.polls = {{2, 4, 1000}, {17, 1, 2000}};
    const int count = static_cast<int>(draw.between(1, 4));
    // A single device is always troubled. With more, one to count-1 are, so at least one clean
    // device stays: count 3 gives 1 or 2 troubled.
    const int troubled = count == 1 ? 1 : static_cast<int>(draw.between(1, count - 1));
    for (int k = 0; k < count; ++k) {
        DevicePlan plan;
        // Consecutive addresses from the fixture's. The first 'troubled' indices are the troubled
        // ones.
        plan.address = static_cast<std::uint8_t>(DeviceFixture::kAddress + k);
        plan.troubled = k < troubled;
        plan.records = static_cast<int>(draw.between(30, 400));
        plan.logEveryMs = static_cast<int>(draw.between(3000, 20000));
        if (plan.troubled) {
            // Starts answering, so that the program meets it.
            std::int64_t t = draw.between(5000, 30000);
            plan.phases.push_back({0, SimFaults{}, false});
            plan.stretches.push_back({0, t, "prompt", true});
            while (t < s.runMs)
                t = drawStretch(draw, s.mode, plan, t, s.runMs);
        } else {
            plan.stretches.push_back({0, s.runMs, "prompt", true});
        }
        s.devices.push_back(std::move(plan));
    }
    const std::vector<DeviceFixture::DeviceString>& strings = DeviceFixture::strings();
    // A string write every 15 to 45 s, the first at 10 to 30 s, each to a drawn device and a drawn
    // string.
    for (std::int64_t t = draw.between(10000, 30000); t < s.runMs; t += draw.between(15000, 45000)) {
        const auto& device = s.devices[static_cast<std::size_t>(draw.between(0, count - 1))];
        const int id
            = strings[static_cast<std::size_t>(draw.between(0, static_cast<std::int64_t>(strings.size()) - 1))].id;
        s.actions.push_back({t, UserAction::WriteString, device.address, id});
    }
    for (std::int64_t t = draw.between(5000, 40000); t < s.runMs; t += draw.between(20000, 60000)) {
        // Indices below 'troubled' are the troubled devices, so 70 % of page openings go to one of
        // them.
        const std::size_t pick = draw.chance(70) ? static_cast<std::size_t>(draw.between(0, troubled - 1))
                                                 : static_cast<std::size_t>(draw.between(0, count - 1));
        s.actions.push_back({t, UserAction::OpenPage, s.devices[pick].address, 0});
    }
    // Stable, so at equal times the writes, appended first, stay ahead of the page openings.
    std::stable_sort(s.actions.begin(), s.actions.end(),
                     [](const UserAction& a, const UserAction& b) { return a.atMs < b.atMs; });
    return s;
}

std::string Scenario::name() const
{
    // snprintf truncates a name longer than 95 characters rather than overrun.
    char text[96];
    std::snprintf(text, sizeof text, "seed %u (%s, %zu devices, %.1f min)", seed,
                  mode == ModbusMode::Rtu ? "RTU" : "TCP", devices.size(), runMs / 60000.0);
    return text;
}

std::string Scenario::describe() const
{
    std::string out = name() + "\n";
    for (const DevicePlan& d : devices) {
        out += "  device " + std::to_string(d.address) + (d.troubled ? " (troubled)" : " (clean)") + ", "
               + std::to_string(d.records) + " records, one more every " + ms(d.logEveryMs) + "\n";
        for (const Stretch& st : d.stretches) {
            char line[64];
            // Seconds with one decimal, padded to seven characters each.
            std::snprintf(line, sizeof line, "    %7.1f-%7.1f s ", st.fromMs / 1000.0, st.untilMs / 1000.0);
            out += line + st.what + "\n";
        }
    }
    return out;
}

const DevicePlan* Scenario::device(std::uint8_t address) const
{
    // Linear search returning the first device with that address, or nullptr when none matches.
    for (const DevicePlan& d : devices) {
        if (d.address == address)
            return &d;
    }
    return nullptr;
}

Scenario Scenario::withoutTroubledDevices() const
{
    Scenario clean = *this;
    std::erase_if(clean.devices, [](const DevicePlan& d) { return d.troubled; });
    // Runs after the devices are erased, so an action is dropped exactly when its address no
    // longer names a device in 'clean'.
    std::erase_if(clean.actions, [&](const UserAction& a) { return clean.device(a.address) == nullptr; });
    return clean;
}

} // namespace line

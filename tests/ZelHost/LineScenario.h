// A run of a shared line drawn from a seed: the devices on it, the faults
// each troubled device shows over time, and what the program is asked to
// do meanwhile. The same seed gives the same scenario, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZelHost/ModbusMode.h"
#include "tools/simulator/SimBus.h"

namespace line {

// A stretch of a device's schedule, times from the start of the run.
struct Stretch
{
    std::int64_t fromMs = 0;
    std::int64_t untilMs = 0;
    std::string what; // "prompt", "slow 2400ms", "silent", ...
    // The device answers every request within the longest wait for a reply
    // (or refuses it), so a command to it is sent at once.
    bool answering = true;
};

struct DevicePlan
{
    std::uint8_t address = 0;
    bool troubled = false;
    std::vector<SimPhase> phases; // times from the start of the run
    std::vector<Stretch> stretches;
    int records = 0;    // event-log records the device holds at the start
    int logEveryMs = 0; // it logs one more this often
};

// Something the user does, at a time from the start of the run.
struct UserAction
{
    enum Kind { WriteString, OpenPage };
    std::int64_t atMs = 0;
    Kind kind = WriteString;
    std::uint8_t address = 0;
    int stringId = 0;
};

// The device view's polls: input-register windows and their periods.
struct PollWindow
{
    std::uint16_t first;
    std::uint16_t count;
    std::int32_t periodMs;
};

struct Scenario
{
    unsigned seed = 0;
    ModbusMode mode = ModbusMode::Rtu;
    std::int64_t runMs = 0;
    std::vector<DevicePlan> devices;
    std::vector<UserAction> actions; // in time order
    std::vector<PollWindow> polls;   // every device's

    // "seed 7 (RTU, 3 devices, 5.0 min)".
    std::string name() const;
    // The whole scenario, a line a stretch, for a failure's message.
    std::string describe() const;
    const DevicePlan* device(std::uint8_t address) const;
    // The scenario with its troubled devices taken off the line, and what
    // the user does with them.
    Scenario withoutTroubledDevices() const;
};

// minutes: the run's length in simulated minutes.
Scenario drawScenario(unsigned seed, int minutes);

// The value of an input register of the device at address: distinct per
// device and register, so a value filed for the wrong request shows.
std::uint16_t inputValue(std::uint8_t address, std::uint16_t reg);

} // namespace line

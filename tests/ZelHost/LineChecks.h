// What a run of the line left behind, and the rules it must keep. Each
// check returns one message per breach, naming the seed, the device and the
// simulated time (seconds from the start of the run), so that a failure
// says where to look. The checks hold however the threads interleave: they
// compare with what the simulator's journal says the devices answered, not
// with a replay of the run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "LineScenario.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimLogRecord.h"

namespace line {

// One string the user saved, and what the program said of it.
struct UserWrite
{
    std::uint8_t address = 0;
    int stringId = 0;
    std::string label;         // the text written, unique in the run
    std::int64_t postedMs = 0; // bus time
    bool reported = false;     // the program ended the save
    bool failed = false;       // ... and said it failed
    std::int64_t reportedMs = 0;
};

// What the program holds of one device at the end of a run.
struct HeldDevice
{
    std::map<std::uint16_t, std::vector<std::uint8_t>> blocks; // read configuration blocks by first register
    std::map<int, std::wstring> strings;
    std::map<std::uint16_t, std::uint16_t> inputs; // live values by register
    std::vector<SimLogRecord> records;             // newest first
    std::vector<SimLogRecord> deviceLog;           // what the device holds, oldest first
    std::int64_t downloadedMs = -1;                // when its log download ended (bus time); -1: never
};

struct RunResult
{
    std::int64_t startMs = 0; // bus time of the run's start
    std::int64_t endMs = 0;
    std::vector<SimJournalEntry> journal;
    std::vector<UserWrite> writes;
    std::map<std::uint8_t, HeldDevice> held;
};

// Nothing held or shown that the device did not answer to that request:
// every held word of a block, string and live value is one the device sent
// for that very register (or took in a write).
std::vector<std::string> checkHeldWasAnswered(const Scenario& s, const RunResult& r);
// A save is reported as the device answered it, and none reaches a device
// again once the device took it.
std::vector<std::string> checkWrites(const Scenario& s, const RunResult& r);
// A user's save goes out behind at most one request and its time-out.
std::vector<std::string> checkCommandWaits(const Scenario& s, const RunResult& r, std::int32_t longestWaitMs);
// Every record held is the device's, once, in its order; a clean device's
// wanted records are all held once its download ended.
std::vector<std::string> checkLogRecords(const Scenario& s, const RunResult& r, std::int32_t pollPeriodMs);
// Each clean device keeps 80 % of its live-poll rate, and finishes its
// download in 125 % of the time, of the run without the troubled devices.
std::vector<std::string> checkCleanDevicesKeepTheirPace(const Scenario& s, const RunResult& r,
                                                        const RunResult& alone);

} // namespace line

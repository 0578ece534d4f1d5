#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ZelHost/ModbusMode.h"
#include "tools/simulator/SimDevice.h"
#include "tools/simulator/SimDeviceSpec.h"
#include "tools/simulator/SimFaults.h"

// Milliseconds on some fixed scale; tests hand in a clock they move by hand.
using SimClock = std::function<std::int64_t()>;
// The library's interval clock (qv4), so a test that replaces the library's
// clock source moves the simulator along with the product.
SimClock simLibraryClock();

// Bytes for the line and the time they are due.
struct SimReplyPiece
{
    std::int64_t dueMs = 0;
    std::vector<std::uint8_t> bytes;
    // Later pieces of its device may go out before it when they are due
    // first.
    bool overtakable = false;
    std::uint8_t unit = 0; // the device that sends it
    bool continued = false;   // the device's next piece completes this reply
    bool restOfReply = false; // its reply's start went out: its device sends nothing else before it
};

// One request frame that reached the line, and what became of it.
struct SimJournalEntry
{
    std::int64_t atMs = 0;
    std::uint8_t unit = 0;
    std::vector<std::uint8_t> request; // the PDU
    // The reply PDU the device gave (an exception reply for a refusal);
    // empty when it took nothing (no such device, restarting, silent).
    std::vector<std::uint8_t> reply;
    // When the reply's last byte goes on the line of a front end that
    // carries only this bus's replies (after the device's earlier answers
    // that it may not overtake); -1 when it never does (lost, or held back
    // until the next request).
    std::int64_t replyDueMs = -1;

    bool accepted() const { return !reply.empty() && (reply[0] & 0x80) == 0; }
};

// From atMs on, a device has these faults; a restart begins then too when
// asked for.
struct SimPhase
{
    std::int64_t atMs = 0;
    SimFaults faults;
    bool restart = false;
};

// The pieces of a front end's queue that are due at nowMs, in the order
// they go on the line: in queue order, except that a piece not yet due
// holds back the later pieces of its own device (each device answers in
// its own time), and only when it may not be overtaken. On a stream (one
// TCP connection to the devices' gateway) a reply's pieces go out back to
// back: once its start went out, nothing goes before its rest. On any line
// a device that began a reply sends nothing else of its own before its rest.
std::vector<SimReplyPiece> takeDuePieces(std::deque<SimReplyPiece>& pending, std::int64_t nowMs,
                                         bool stream = false);

// The simulated devices on one line, with their faults. Front ends (in
// process, Modbus TCP, serial, the emulator window) hand it whole request
// frames and put the reply pieces on their line when they are due. All calls
// are thread-safe.
class SimBus
{
public:
    explicit SimBus(SimClock clock = simLibraryClock());

    std::int64_t now() const { return m_clock(); }

    void addDevice(const SimDeviceSpec& spec);
    // Runs f(SimDevice&) under the bus lock; false when no device has the
    // address.
    template <class F>
    bool withDevice(std::uint8_t address, F&& f)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        SimDevice* device = find(address);
        if (device)
            f(*device);
        return device != nullptr;
    }

    void setFaults(std::uint8_t address, const SimFaults& faults);
    void setTiming(const SimTiming& timing);
    bool restartDevice(std::uint8_t address);
    // The device's faults and restarts over time, in the order of their
    // times: each phase takes effect once the clock reaches it, replacing
    // the schedule set before.
    void setSchedule(std::uint8_t address, std::vector<SimPhase> phases);

    // One whole request frame (RTU: address, PDU, CRC; TCP: MBAP header,
    // PDU) in; the reply pieces out, in the order they go on the line. No
    // piece when nobody answers.
    std::vector<SimReplyPiece> handleFrame(ModbusMode mode, std::span<const std::uint8_t> frame);

    // The whole request frames that reached the line for the unit so far,
    // answered or not.
    std::size_t requestCount(std::uint8_t unit) const;
    // Those of them whose PDU begins at this register.
    std::size_t requestCount(std::uint8_t unit, std::uint16_t firstRegister) const;
    // Those of them that would change registers or coils (functions 5, 6,
    // 15 and 16).
    std::size_t writeRequestCount(std::uint8_t unit) const;
    // Every request frame so far, oldest first.
    std::vector<SimJournalEntry> journal() const;

    // Moves restarts and schedules on; front ends call it while they wait.
    void advance();
    // The serial console shared by the devices on the line.
    std::string takeConsoleOutput();
    void consoleInput(std::span<const std::uint8_t> bytes);

private:
    SimDevice* find(std::uint8_t address);
    // A request that the unit's faults concern: one fewer of a counted fault.
    void countFaultedRequest(std::uint8_t unit);
    // Whether the next reply of the unit comes late.
    bool drawLate(std::uint8_t unit, const SimFaults& faults);
    void applyDuePhases(std::int64_t now);

    mutable std::recursive_mutex m_mutex;
    SimClock m_clock;
    SimTiming m_timing;
    std::vector<std::unique_ptr<SimDevice>> m_devices;
    std::map<std::uint8_t, SimFaults> m_faults;                  // by address
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_heldReplies; // late replies by address
    std::map<std::uint8_t, std::size_t> m_requestCounts;             // by unit
    std::map<std::pair<std::uint8_t, std::uint16_t>, std::size_t> m_registerRequestCounts; // by unit and register
    std::map<std::uint8_t, std::size_t> m_writeRequestCounts;        // by unit
    std::map<std::uint8_t, int> m_replyCounts;   // replies since the faults were set, by address
    std::map<std::uint8_t, std::minstd_rand> m_lateDraws; // by address, seeded when the faults are set
    std::map<std::uint8_t, std::deque<SimPhase>> m_schedules; // phases still to come, by address
    std::vector<SimJournalEntry> m_journal;
    // By address: when the device's last answer that later ones may not
    // overtake goes on the line.
    std::map<std::uint8_t, std::int64_t> m_inOrderUntil;
};

#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/simulator/SimDeviceSpec.h"
#include "tools/simulator/SimLogRecord.h"
#include "tools/simulator/SimMemoryLayout.h"
#include "tools/simulator/SimModel.h"

// How long a restart takes.
struct SimTiming
{
    int bootMs = 500;       // silent after a restart, before the console prompt
    int waitInputMs = 2000; // the console prompt waits this long for a command
};

// One simulated controller: its memory as raw register words and bytes, and
// the firmware's answers to Modbus requests. Not synchronised; SimBus guards
// it.
class SimDevice
{
public:
    // A model code no controller carries gives a device with a header and
    // nothing else.
    SimDevice(const SimDeviceSpec& spec, std::int64_t nowMs);

    std::uint8_t address() const { return m_address; }
    const SimModel& model() const { return m_model; }
    // False while the device restarts: it answers nothing then.
    bool isRunning() const { return m_state == State::Running; }

    // The reply PDU to one request PDU: the normal reply or an exception
    // reply. An accepted write that makes the firmware restart (general,
    // Ethernet and servers blocks, the reset command) is answered first; the
    // restart begins at nowMs.
    std::vector<std::uint8_t> answer(std::span<const std::uint8_t> pdu, std::int64_t nowMs);

    // Restart: silent for bootMs, then "[[WAIT INPUT]]" on the console, then
    // "[[RUN]]" after a console command ("RCONN" restores the connection
    // settings, "RFACT" the factory settings) or after waitInputMs.
    void restart(std::int64_t nowMs);
    void advance(std::int64_t nowMs, const SimTiming& timing);
    void consoleInput(std::span<const std::uint8_t> bytes, std::int64_t nowMs);
    std::string takeConsoleOutput();

    // The memory, for tests.
    std::vector<std::uint8_t> block(std::uint16_t firstRegister) const; // empty when the model has none
    std::vector<std::uint8_t> stringSlot(int id) const;                 // empty when the model has none
    std::uint16_t stringCommit() const { return m_stringCommit; }
    std::array<std::uint8_t, 6> clock(std::int64_t nowMs) const;
    void setInputRegister(std::uint16_t reg, std::uint16_t value);
    std::uint16_t inputRegister(std::uint16_t reg) const;
    void setTriggerState(int index, std::uint8_t state);
    void setCoil(std::uint16_t coil, bool on);
    bool coil(std::uint16_t coil) const;
    void setDiscreteInput(std::uint16_t input, bool on);
    void addLogRecord(const SimLogRecord& record) { m_log.push_back(record); }
    // While pages > 0, the firmware logs an event after every this many log
    // pages it answered, as a busy controller does during a download.
    void logEventEvery(int pages)
    {
        m_logEventEvery = pages;
        m_logPagesAnswered = 0;
    }
    // While ms > 0, the firmware logs an event every ms of simulated time
    // from nowMs on (while it runs), as a controller watching a busy plant.
    void logEventEveryMs(int ms, std::int64_t nowMs)
    {
        m_logPeriodMs = ms;
        m_nextLogAtMs = nowMs + ms;
    }
    // At atMs of simulated time the firmware clears its log (as after a
    // reset of its memory); the records after it are numbered from 1 again.
    void clearLogAt(std::int64_t atMs) { m_clearLogAtMs = atMs; }
    const std::vector<SimLogRecord>& log() const { return m_log; }
    const std::vector<std::uint8_t>& memory() const { return m_memory; }

private:
    enum class State { Running, Booting, WaitingInput };

    std::vector<std::uint8_t> readBits(std::span<const std::uint8_t> pdu, const std::map<std::uint16_t, bool>& bits);
    std::vector<std::uint8_t> readInputRegisters(std::span<const std::uint8_t> pdu, std::int64_t nowMs);
    std::vector<std::uint8_t> readHoldingRegisters(std::span<const std::uint8_t> pdu, std::int64_t nowMs);
    std::vector<std::uint8_t> writeCoil(std::span<const std::uint8_t> pdu);
    std::vector<std::uint8_t> writeCoils(std::span<const std::uint8_t> pdu);
    std::vector<std::uint8_t> writeRegister(std::span<const std::uint8_t> pdu);
    std::vector<std::uint8_t> writeRegisters(std::span<const std::uint8_t> pdu, std::int64_t nowMs);

    // 0 when the registers were read into out, else the exception code.
    std::uint8_t holdingBytes(std::uint16_t start, std::uint16_t count, std::int64_t nowMs,
                              std::vector<std::uint8_t>& out) const;
    // 0 when the write was taken, else the exception code.
    std::uint8_t writeHolding(std::uint16_t start, std::uint16_t count, std::span<const std::uint8_t> data,
                              std::int64_t nowMs);
    std::uint8_t writeBlock(std::uint16_t start, std::uint16_t count, std::span<const std::uint8_t> data);
    std::uint16_t inputRegisterValue(std::uint16_t reg, std::int64_t nowMs) const;

    void finishRestart(std::int64_t nowMs);
    void restoreConnectionSettings();
    void restoreFactorySettings();
    void appendLog(std::uint8_t code, const std::array<std::uint8_t, 8>& params, std::int64_t nowMs);
    void logDueEvents(std::int64_t nowMs);
    void clearLogWhenDue(std::int64_t nowMs);

    SimModel m_model;
    std::uint8_t m_address;
    State m_state = State::Running;
    std::int64_t m_stateSinceMs = 0;
    std::int64_t m_bootedAtMs = 0;
    bool m_restartRequested = false;
    std::string m_consoleOutput;
    std::string m_consoleLine;

    std::map<std::uint16_t, std::vector<std::uint8_t>> m_blocks; // by first register
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_factoryBlocks;
    std::map<int, std::vector<std::uint8_t>> m_strings; // whole slots: check byte, text, padding
    std::map<int, std::vector<std::uint8_t>> m_factoryStrings;
    std::uint16_t m_stringCommit = 0;
    std::array<std::uint16_t, SimReg::UserCounterCount> m_userCounters{};
    std::array<std::uint8_t, 6> m_clock;
    std::int64_t m_clockSetAtMs;
    std::map<std::uint16_t, std::uint16_t> m_inputRegisters;
    std::map<std::uint16_t, bool> m_coils;
    std::map<std::uint16_t, bool> m_discreteInputs;
    std::vector<SimLogRecord> m_log;
    int m_logEventEvery = 0;
    int m_logPagesAnswered = 0;
    int m_logPeriodMs = 0;
    std::int64_t m_nextLogAtMs = 0;
    std::optional<std::int64_t> m_clearLogAtMs;
    std::vector<std::uint8_t> m_memory;
    std::uint16_t m_memoryReadLimit;
};

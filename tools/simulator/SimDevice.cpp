/*
 * Simulates one device's Modbus register map, clock, event log and serial console. answer
 * dispatches a PDU by function code; holding reads and writes go through holdingBytes and
 * writeHolding, which pick a region by the first register: clock, user counters, blocks, string
 * slots, log pages or memory. Writes that need a restart only set m_restartRequested, and answer
 * restarts the device after the reply is built, so that reply still goes out. The bus then calls
 * advance, which logs periodic events and moves the device from Booting to WaitingInput to
 * Running, and consoleInput can end the wait early with RCONN or RFACT.
 */
#include "tools/simulator/SimDevice.h"

#include <algorithm>
#include <chrono>

#include "tools/simulator/SimChecks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Pdu = std::span<const std::uint8_t>;

// Exception codes (MODBUS Application Protocol V1.1b3, section 7).
constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;

// Quantity limits of the standard functions (same document, section 6).
constexpr std::uint16_t kMaxReadBits = 2000;
constexpr std::uint16_t kMaxWriteBits = 1968;
constexpr std::uint16_t kMaxReadRegisters = 125;
constexpr std::uint16_t kMaxWriteRegisters = 123;

// Memory size when the spec gives no image: 0x2000, that is 8192 zero bytes.
constexpr std::size_t kMemorySize = 0x2000;
constexpr std::uint16_t kLogPageRegisters = 9; // address, one spare byte, one record
// The model's coils take the numbers from 701 up.
constexpr std::uint16_t kFirstCoil = 701;
// Discrete inputs 0 to 15, all off at start.
constexpr std::uint16_t kDiscreteInputCount = 16;

std::uint16_t be16(Pdu p, std::size_t at)
{
    // Big-endian word at byte offset at; callers make sure at + 1 is within the span.
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}

void appendBe16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

Bytes exceptionReply(std::uint8_t function, std::uint8_t code)
{
    // Function code with its high bit set, then the exception code: function 3 refused with code 2
    // gives 0x83 0x02.
    return {static_cast<std::uint8_t>(function | 0x80), code};
}

// Function, first address and quantity (or value) of a request, as the
// write replies echo them.
Bytes echoHeader(Pdu pdu)
{
    // Callers have checked that the PDU holds at least five bytes.
    return Bytes(pdu.begin(), pdu.begin() + 5);
}

bool isLogPage(std::uint16_t start)
{
    // The page number is start minus LogPages.
    return start >= SimReg::LogPages && start < SimReg::LogPages + SimReg::LogPageCount;
}

// Input-register windows begin with a tag word: the window's first register
// in the high byte, the device's address in the low byte.
bool isTagRegister(std::uint16_t reg)
{
    // At address 17, register 15 reads 0x0F11.
    switch (reg) {
    case 1: case 15: case 31: case 111: case 121: case 151: case 201: return true;
    default: return false;
    }
}

SimModel modelOf(const SimDeviceSpec& spec)
{
    // An unknown type and variant give a default model with only type and variant taken from the
    // spec.
    if (const SimModel* m = findSimModel(spec.type, spec.variant))
        return *m;
    SimModel none;
    none.type = spec.type;
    none.variant = spec.variant;
    return none;
}

} // namespace

SimDevice::SimDevice(const SimDeviceSpec& spec, std::int64_t nowMs)
    : m_model(modelOf(spec)), m_address(spec.address), m_stateSinceMs(nowMs), m_bootedAtMs(nowMs - spec.uptimeMs),
      m_clock(spec.clock), m_clockSetAtMs(nowMs), m_memoryReadLimit(spec.memoryReadLimit)
{
    // Blocks come from the spec and model; the copies made here are the state
    // restoreFactorySettings goes back to.
    m_blocks = simInitialBlocks(spec, m_model);
    m_factoryBlocks = m_blocks;

    // One slot per string id below StringCommit: a CRC-8 byte, then the text, cut to size - 2
    // bytes so the slot ends in at least one zero; a size of 10 with 12 text bytes keeps 8.
    for (int id = 0; id < SimReg::StringCommit - SimReg::Strings; ++id) {
        const int size = simStringSlotSize(id, m_model);
        // A missing slot reads and writes as an illegal address.
        if (size == 0 || spec.missingStrings.count(id) != 0)
            continue;
        Bytes slot(size, 0);
        if (auto it = spec.strings.find(id); it != spec.strings.end()) {
            const std::size_t n = std::min<std::size_t>(it->second.size(), size - 2);
            std::copy_n(it->second.begin(), n, slot.begin() + 1);
        }
        // The CRC covers every byte after the check byte, trailing zeros included.
        slot[0] = simCrc8(Pdu(slot).subspan(1));
        m_strings[id] = slot;
    }
    m_factoryStrings = m_strings;

    // Input registers exist only where a window places them; a read touching any other register
    // fails with an illegal address.
    auto window = [this](std::uint16_t first, int count) {
        for (int i = 0; i < count; ++i)
            m_inputRegisters[first + i] = 0;
    };
    // A device of an unknown model has no input registers at all.
    if (findSimModel(spec.type, spec.variant)) {
        window(1, std::max(m_model.allInputsCount, m_model.inputsCount));
        window(15, m_model.temperaturesCount);
        window(99, 1);  // clock: hours and minutes
        window(101, 1); // short uptime
        window(111, 6); // status, log count, uptime, clock
        window(121, m_model.triggerStatesCount);
        if (m_model.has(SimCap::Gsm))
            window(201, 8); // SIM states
        // The window at 920 has 4 registers with GSM and 3 without.
        window(920, m_model.has(SimCap::Gsm) ? 4 : 3);
    }
    // Spec values land only on registers a window created; setInputRegister drops the others.
    for (const auto& [reg, value] : spec.inputRegisters)
        setInputRegister(reg, value);

    for (int i = 0; i < m_model.coilCount; ++i)
        m_coils[kFirstCoil + i] = false;
    // Spec coils outside 701 to 701 + coilCount - 1 are dropped the same way.
    for (const auto& [coil, on] : spec.coils)
        setCoil(coil, on);
    for (int i = 0; i < kDiscreteInputCount; ++i)
        m_discreteInputs[i] = false;

    m_log = spec.log;
    // A spec memory image is taken as it is, whatever its size.
    m_memory = spec.memory.empty() ? Bytes(kMemorySize, 0) : spec.memory;
}

std::vector<std::uint8_t> SimDevice::answer(std::span<const std::uint8_t> pdu, std::int64_t nowMs)
{
    // An empty PDU gets an empty reply.
    if (pdu.empty())
        return {};
    Bytes reply;
    switch (pdu[0]) {
    case 1: reply = readBits(pdu, m_coils); break;
    case 2: reply = readBits(pdu, m_discreteInputs); break;
    case 3: reply = readHoldingRegisters(pdu, nowMs); break;
    case 4: reply = readInputRegisters(pdu, nowMs); break;
    case 5: reply = writeCoil(pdu); break;
    case 6: reply = writeRegister(pdu); break;
    case 7: reply = {7, 0}; break; // exception status: nothing to report
    case 15: reply = writeCoils(pdu); break;
    case 16: reply = writeRegisters(pdu, nowMs); break;
    default: reply = exceptionReply(pdu[0], kIllegalFunction); break;
    }
    // The restart follows the built reply, so the write is acknowledged before the device stops
    // answering.
    if (m_restartRequested) {
        m_restartRequested = false;
        restart(nowMs);
    }
    return reply;
}

std::vector<std::uint8_t> SimDevice::readBits(std::span<const std::uint8_t> pdu,
                                              const std::map<std::uint16_t, bool>& bits)
{
    // Fewer than five bytes hold no start and count.
    if (pdu.size() < 5)
        return exceptionReply(pdu[0], kIllegalValue);
    const std::uint16_t start = be16(pdu, 1);
    const std::uint16_t count = be16(pdu, 3);
    if (count == 0 || count > kMaxReadBits)
        return exceptionReply(pdu[0], kIllegalValue);
    // The byte count rounds up, 10 bits giving 2 bytes; bit i goes into byte i / 8 at bit i % 8.
    Bytes reply = {pdu[0], static_cast<std::uint8_t>((count + 7) / 8)};
    for (int i = 0; i < count; ++i) {
        auto it = bits.find(static_cast<std::uint16_t>(start + i));
        // A gap anywhere in the range fails the whole read.
        if (start + i > 0xFFFF || it == bits.end())
            return exceptionReply(pdu[0], kIllegalAddress);
        if (i % 8 == 0)
            reply.push_back(0);
        if (it->second)
            reply.back() |= static_cast<std::uint8_t>(1 << (i % 8));
    }
    return reply;
}

std::vector<std::uint8_t> SimDevice::readInputRegisters(std::span<const std::uint8_t> pdu, std::int64_t nowMs)
{
    if (pdu.size() < 5)
        return exceptionReply(pdu[0], kIllegalValue);
    const std::uint16_t start = be16(pdu, 1);
    const std::uint16_t count = be16(pdu, 3);
    if (count == 0 || count > kMaxReadRegisters)
        return exceptionReply(pdu[0], kIllegalValue);
    // Twice a count of at most 125 fits in the byte count.
    Bytes reply = {pdu[0], static_cast<std::uint8_t>(2 * count)};
    for (int i = 0; i < count; ++i) {
        const int reg = start + i;
        if (reg > 0xFFFF || !m_inputRegisters.count(static_cast<std::uint16_t>(reg)))
            return exceptionReply(pdu[0], kIllegalAddress);
        appendBe16(reply, inputRegisterValue(static_cast<std::uint16_t>(reg), nowMs));
    }
    return reply;
}

std::uint16_t SimDevice::inputRegisterValue(std::uint16_t reg, std::int64_t nowMs) const
{
    // Tag registers use the device's current address, which can change after a restart.
    if (isTagRegister(reg))
        return static_cast<std::uint16_t>(reg << 8 | m_address);
    // Milliseconds since boot, cut to 32 bits.
    const auto uptime = static_cast<std::uint32_t>(nowMs - m_bootedAtMs);
    switch (reg) {
    case 99: {
        const auto c = clock(nowMs);
        return static_cast<std::uint16_t>(c[3] << 8 | c[4]);
    }
    // Units of 4096 ms, capped at 0xFFFF: 93,900,000 ms reads 22924.
    case 101: return static_cast<std::uint16_t>(std::min<std::uint32_t>(uptime / 4096, 0xFFFF));
    case 113: return static_cast<std::uint16_t>(m_log.size());
    // Registers 114 and 115 hold the high and low words of the 32-bit uptime.
    case 114: return static_cast<std::uint16_t>(uptime >> 16);
    case 115: return static_cast<std::uint16_t>(uptime);
    default: return m_inputRegisters.at(reg);
    }
}

std::vector<std::uint8_t> SimDevice::readHoldingRegisters(std::span<const std::uint8_t> pdu, std::int64_t nowMs)
{
    if (pdu.size() < 5)
        return exceptionReply(pdu[0], kIllegalValue);
    const std::uint16_t start = be16(pdu, 1);
    const std::uint16_t count = be16(pdu, 3);
    if (count == 0 || count > kMaxReadRegisters)
        return exceptionReply(pdu[0], kIllegalValue);
    Bytes data;
    if (std::uint8_t code = holdingBytes(start, count, nowMs, data))
        return exceptionReply(pdu[0], code);
    Bytes reply = {pdu[0], static_cast<std::uint8_t>(data.size())};
    reply.insert(reply.end(), data.begin(), data.end());
    // Every m_logEventEvery-th answered log page appends a record after this reply was built, so a
    // reader paging through the log sees it grow.
    if (isLogPage(start) && m_logEventEvery > 0 && ++m_logPagesAnswered % m_logEventEvery == 0)
        appendLog(49, {}, nowMs); // a rule triggered
    return reply;
}

std::uint8_t SimDevice::holdingBytes(std::uint16_t start, std::uint16_t count, std::int64_t nowMs,
                                     std::vector<std::uint8_t>& out) const
{
    // takeFront gives the first n bytes of a region, so a read may be shorter than its region but
    // never longer.
    const std::size_t n = 2u * count;
    auto takeFront = [&](const Bytes& bytes) -> std::uint8_t {
        if (n > bytes.size())
            return kIllegalAddress;
        out.assign(bytes.begin(), bytes.begin() + n);
        return 0;
    };
    // The clock holds six bytes, so a clock read takes at most 3 registers.
    if (start == SimReg::Clock) {
        const auto c = clock(nowMs);
        return takeFront(Bytes(c.begin(), c.end()));
    }
    // The whole range must lie within the user counters.
    if (start >= SimReg::UserCounters && start + count <= SimReg::UserCounters + SimReg::UserCounterCount) {
        for (int i = 0; i < count; ++i)
            appendBe16(out, m_userCounters[start - SimReg::UserCounters + i]);
        return 0;
    }
    // Blocks match only on their first register; a read starting inside a block fails.
    if (auto it = m_blocks.find(start); it != m_blocks.end())
        return takeFront(it->second);
    if (start >= SimReg::Strings && start < SimReg::StringCommit) {
        auto it = m_strings.find(start - SimReg::Strings);
        return it == m_strings.end() ? kIllegalAddress : takeFront(it->second);
    }
    if (isLogPage(start)) {
        // Page 1 holds the newest record, page 2 the one before, ...
        const std::size_t page = start - SimReg::LogPages;
        // With 5 records page 1 is the newest, record 4, and page 5 is record 0; page 0, page 6 or
        // more than 9 registers fail.
        if (page == 0 || page > m_log.size() || count > kLogPageRegisters)
            return kIllegalAddress;
        const SimLogRecord& record = m_log[m_log.size() - page];
        // A page is the device's address, a zero byte, then the record.
        Bytes bytes = {m_address, 0};
        bytes.insert(bytes.end(), record.begin(), record.end());
        return takeFront(bytes);
    }
    if (start >= SimReg::Memory) {
        const std::size_t at = start - SimReg::Memory;
        // The size limit is checked before the range, so an oversized read gets illegal value even
        // where the range would also fail; a limit of 80 allows 40 registers.
        if (n > m_memoryReadLimit)
            return kIllegalValue;
        if (at + n > m_memory.size())
            return kIllegalAddress;
        out.assign(m_memory.begin() + at, m_memory.begin() + at + n);
        return 0;
    }
    return kIllegalAddress;
}

std::vector<std::uint8_t> SimDevice::writeCoil(std::span<const std::uint8_t> pdu)
{
    if (pdu.size() < 5)
        return exceptionReply(pdu[0], kIllegalValue);
    // Only coils the device has; the value must be 0xFF00 for on or 0x0000 for off.
    auto it = m_coils.find(be16(pdu, 1));
    if (it == m_coils.end())
        return exceptionReply(pdu[0], kIllegalAddress);
    const std::uint16_t value = be16(pdu, 3);
    if (value != 0xFF00 && value != 0x0000)
        return exceptionReply(pdu[0], kIllegalValue);
    it->second = value == 0xFF00;
    return echoHeader(pdu);
}

std::vector<std::uint8_t> SimDevice::writeCoils(std::span<const std::uint8_t> pdu)
{
    if (pdu.size() < 6)
        return exceptionReply(pdu[0], kIllegalValue);
    const std::uint16_t start = be16(pdu, 1);
    const std::uint16_t count = be16(pdu, 3);
    // The byte count must be the bit count rounded up, and the PDU must hold that many data bytes.
    if (count == 0 || count > kMaxWriteBits || pdu[5] != (count + 7) / 8 || pdu.size() < 6u + pdu[5])
        return exceptionReply(pdu[0], kIllegalValue);
    // Every address is checked before any coil changes, so a failing write leaves all coils as
    // they were.
    for (int i = 0; i < count; ++i) {
        if (start + i > 0xFFFF || !m_coils.count(static_cast<std::uint16_t>(start + i)))
            return exceptionReply(pdu[0], kIllegalAddress);
    }
    for (int i = 0; i < count; ++i)
        m_coils[static_cast<std::uint16_t>(start + i)] = (pdu[6 + i / 8] >> (i % 8)) & 1;
    return echoHeader(pdu);
}

std::vector<std::uint8_t> SimDevice::writeRegister(std::span<const std::uint8_t> pdu)
{
    if (pdu.size() < 5)
        return exceptionReply(pdu[0], kIllegalValue);
    const std::uint16_t reg = be16(pdu, 1);
    const std::uint16_t value = be16(pdu, 3);
    // Function 6 reaches only the user counters and the string commit register; blocks, clock,
    // strings and memory need function 16.
    if (reg >= SimReg::UserCounters && reg < SimReg::UserCounters + SimReg::UserCounterCount)
        m_userCounters[reg - SimReg::UserCounters] = value;
    else if (reg == SimReg::StringCommit)
        m_stringCommit = value;
    else
        return exceptionReply(pdu[0], kIllegalAddress);
    return echoHeader(pdu);
}

std::vector<std::uint8_t> SimDevice::writeRegisters(std::span<const std::uint8_t> pdu, std::int64_t nowMs)
{
    if (pdu.size() < 6)
        return exceptionReply(pdu[0], kIllegalValue);
    const std::uint16_t start = be16(pdu, 1);
    const std::uint16_t count = be16(pdu, 3);
    const std::uint8_t byteCount = pdu[5];
    // The byte count must be exactly twice the register count.
    if (count == 0 || count > kMaxWriteRegisters || byteCount != 2 * count || pdu.size() < 6u + byteCount)
        return exceptionReply(pdu[0], kIllegalValue);
    if (std::uint8_t code = writeHolding(start, count, pdu.subspan(6, byteCount), nowMs))
        return exceptionReply(pdu[0], code);
    return echoHeader(pdu);
}

std::uint8_t SimDevice::writeHolding(std::uint16_t start, std::uint16_t count, std::span<const std::uint8_t> data,
                                     std::int64_t nowMs)
{
    if (start == SimReg::Clock) {
        // Six clock bytes and the XOR of their three words.
        if (count != 4 || data[6] != (data[0] ^ data[2] ^ data[4]) || data[7] != (data[1] ^ data[3] ^ data[5]))
            return kIllegalValue;
        std::copy_n(data.begin(), 6, m_clock.begin());
        // From now on the clock runs from the written value; the date is not checked, and an
        // invalid one makes the clock stand still.
        m_clockSetAtMs = nowMs;
        return 0;
    }
    if (start >= SimReg::UserCounters && start + count <= SimReg::UserCounters + SimReg::UserCounterCount) {
        for (int i = 0; i < count; ++i)
            m_userCounters[start - SimReg::UserCounters + i] = be16(data, 2 * i);
        return 0;
    }
    // Block writes, and the reset command on models with the Reset capability.
    if (m_blocks.count(start) || (start == SimReg::ResetCommand && m_model.has(SimCap::Reset)))
        return writeBlock(start, count, data);
    if (start >= SimReg::Strings && start < SimReg::StringCommit) {
        auto it = m_strings.find(start - SimReg::Strings);
        if (it == m_strings.end())
            return kIllegalAddress;
        // A string write must fill its whole slot and carry the matching CRC-8 in byte 0.
        if (data.size() != it->second.size() || simCrc8(data.subspan(1)) != data[0])
            return kIllegalValue;
        it->second.assign(data.begin(), data.end());
        return 0;
    }
    if (start == SimReg::StringCommit) {
        if (count != 1)
            return kIllegalValue;
        m_stringCommit = be16(data, 0);
        return 0;
    }
    if (start >= SimReg::Memory) {
        const std::size_t at = start - SimReg::Memory;
        // Memory writes must lie between PersistentMemoryBegin and PersistentMemoryEnd and within
        // the memory image.
        if (at < SimReg::PersistentMemoryBegin || at + data.size() > SimReg::PersistentMemoryEnd
            || at + data.size() > m_memory.size())
            return kIllegalAddress;
        std::copy(data.begin(), data.end(), m_memory.begin() + at);
        return 0;
    }
    return kIllegalAddress;
}

// A block travels as [check word][length word][data]; the firmware takes it
// only when all three agree with the block it names.
std::uint8_t SimDevice::writeBlock(std::uint16_t start, std::uint16_t count, std::span<const std::uint8_t> data)
{
    // The reset command's payload; its six bytes are the length the header must state.
    static const Bytes kResetCommand = {'R', 'E', 'S', 'E', 'T', '.'};
    const bool isReset = start == SimReg::ResetCommand;
    const std::size_t size = isReset ? kResetCommand.size() : m_blocks.at(start).size();
    if (data.size() < 4)
        return kIllegalValue;
    const std::uint16_t check = be16(data, 0);
    const std::uint16_t length = be16(data, 2);
    // count must cover both header words and the data rounded up to whole registers: a 9-byte
    // block needs (9 + 1) / 2 + 2 = 7 registers.
    if (length != size || count != (length + 1) / 2 + 2)
        return kIllegalValue;
    const auto payload = data.subspan(4, length);
    if (simBlockCheckWord(payload) != check)
        return kIllegalValue;
    if (isReset) {
        // The reset command's payload must match exactly; the restart then follows this write's
        // reply.
        if (!std::equal(payload.begin(), payload.end(), kResetCommand.begin()))
            return kIllegalValue;
        m_restartRequested = true;
        return 0;
    }
    // The block keeps its size, since the length must equal it.
    m_blocks[start].assign(payload.begin(), payload.end());
    // New Modbus, Ethernet or server settings take effect after a restart.
    if (start == SimReg::General || start == SimReg::Ethernet || start == SimReg::Servers)
        m_restartRequested = true;
    return 0;
}

void SimDevice::restart(std::int64_t nowMs)
{
    // The partial console line is cleared, and uptime starts again only when finishRestart runs.
    m_state = State::Booting;
    m_stateSinceMs = nowMs;
    m_consoleLine.clear();
}

void SimDevice::advance(std::int64_t nowMs, const SimTiming& timing)
{
    logDueEvents(nowMs);
    // Each wait is measured from entering its state, so a waitInputMs of 0 lets one call pass both
    // steps.
    if (m_state == State::Booting && nowMs - m_stateSinceMs >= timing.bootMs) {
        m_consoleOutput += "[[WAIT INPUT]]\r\n";
        m_state = State::WaitingInput;
        m_stateSinceMs = nowMs;
    }
    if (m_state == State::WaitingInput && nowMs - m_stateSinceMs >= timing.waitInputMs)
        finishRestart(nowMs);
}

void SimDevice::consoleInput(std::span<const std::uint8_t> bytes, std::int64_t nowMs)
{
    for (std::uint8_t b : bytes) {
        // Outside WaitingInput all remaining bytes are ignored.
        if (m_state != State::WaitingInput)
            return;
        if (b == '\r')
            continue;
        if (b != '\n') {
            // The line keeps its last 64 characters.
            if (m_consoleLine.size() >= 64)
                m_consoleLine.erase(0, 1);
            m_consoleLine.push_back(static_cast<char>(b));
            continue;
        }
        // Whatever else reached the line before the command stays in front of it.
        if (m_consoleLine.ends_with("RCONN")) {
            // RCONN restores only the connection settings and ends the wait; any other line is
            // discarded at its newline.
            restoreConnectionSettings();
            finishRestart(nowMs);
        } else if (m_consoleLine.ends_with("RFACT")) {
            // Code 31 is logged before the start record that finishRestart appends.
            restoreFactorySettings();
            appendLog(31, {}, nowMs); // factory settings restored
            finishRestart(nowMs);
        }
        m_consoleLine.clear();
    }
}

std::string SimDevice::takeConsoleOutput()
{
    std::string out;
    // Hands over the buffered output and leaves the buffer empty.
    out.swap(m_consoleOutput);
    return out;
}

void SimDevice::finishRestart(std::int64_t nowMs)
{
    m_consoleOutput += "[[RUN]]\r\n";
    m_state = State::Running;
    // Uptime counts from here; general block byte 2 becomes the address only when it is 1 to 247,
    // else the old address stays.
    m_bootedAtMs = nowMs;
    const std::uint8_t address = m_blocks.at(SimReg::General)[2];
    if (address >= 1 && address <= 247)
        m_address = address;
    const auto c = clock(nowMs);
    // The start record carries the current clock as its first six parameter bytes.
    appendLog(64, {c[0], c[1], c[2], c[3], c[4], c[5], 0, 0}, nowMs); // device started
}

// Speed and address of the general block, IP and MAC of the Ethernet block,
// from the factory block.
void SimDevice::restoreConnectionSettings()
{
    const Bytes& factory = m_blocks.at(SimReg::Factory);
    Bytes& general = m_blocks.at(SimReg::General);
    Bytes& ethernet = m_blocks.at(SimReg::Ethernet);
    // Factory bytes 8 and 9 go to general bytes 0 and 2, bytes 10-13 to Ethernet bytes 6-9, and
    // bytes 14-19 to Ethernet bytes 0-5.
    general[0] = factory[8];
    general[2] = factory[9];
    std::copy_n(factory.begin() + 10, 4, ethernet.begin() + 6);
    std::copy_n(factory.begin() + 14, 6, ethernet.begin());
}

void SimDevice::restoreFactorySettings()
{
    // Taken by value before the blocks are replaced, so the current factory block survives the
    // reset.
    const Bytes factory = m_blocks.at(SimReg::Factory);
    m_blocks = m_factoryBlocks;
    m_blocks[SimReg::Factory] = factory;
    m_strings = m_factoryStrings;
    restoreConnectionSettings();
}

void SimDevice::appendLog(std::uint8_t code, const std::array<std::uint8_t, 8>& params, std::int64_t nowMs)
{
    // The sequence follows the last record, wrapping at 16 bits, and starts at 1 in an empty log;
    // the time is milliseconds since boot.
    const std::uint16_t sequence = m_log.empty() ? 1 : static_cast<std::uint16_t>(simLogSequence(m_log.back()) + 1);
    m_log.push_back(makeSimLogRecord(static_cast<std::uint32_t>(nowMs - m_bootedAtMs), sequence, code, 0, params));
}

// Each event carries the time it was due, whenever the bus looks at the
// device; events due while it restarts are not logged.
void SimDevice::logDueEvents(std::int64_t nowMs)
{
    // Catches up on every period missed since the last call, each record stamped with its own due
    // time: period 1000, next 3000 and now 5500 log at 3000, 4000 and 5000, leaving next at 6000.
    for (; m_logPeriodMs > 0 && m_nextLogAtMs <= nowMs; m_nextLogAtMs += m_logPeriodMs) {
        // The clear is checked at each event's time, so events due after the clear time land in
        // the emptied log.
        clearLogWhenDue(m_nextLogAtMs);
        if (m_state == State::Running)
            appendLog(49, {static_cast<std::uint8_t>(m_log.size() % 24)}, m_nextLogAtMs); // a rule triggered
    }
    clearLogWhenDue(nowMs);
}

void SimDevice::clearLogWhenDue(std::int64_t nowMs)
{
    // The clear runs once; an empty m_clearLogAtMs means none is planned.
    if (!m_clearLogAtMs || *m_clearLogAtMs > nowMs)
        return;
    m_log.clear();
    m_clearLogAtMs.reset();
}

std::vector<std::uint8_t> SimDevice::block(std::uint16_t firstRegister) const
{
    auto it = m_blocks.find(firstRegister);
    // A register with no block gives an empty vector.
    return it == m_blocks.end() ? Bytes() : it->second;
}

std::vector<std::uint8_t> SimDevice::stringSlot(int id) const
{
    auto it = m_strings.find(id);
    return it == m_strings.end() ? Bytes() : it->second;
}

// The clock runs from the moment it was last set; a clock holding no valid
// date stands still.
std::array<std::uint8_t, 6> SimDevice::clock(std::int64_t nowMs) const
{
    using namespace std::chrono;
    const auto& c = m_clock;
    // c[0] is the year after 2000.
    const year_month_day date{year{2000 + c[0]}, month{c[1]}, day{c[2]}};
    // An invalid date or time comes back unchanged, so the clock stands still.
    if (!date.ok() || c[3] > 23 || c[4] > 59 || c[5] > 59)
        return c;
    // Whole seconds since the clock was set are added and the calendar rolls over: 23:59:30 on 28
    // February 2024 plus 45 s gives 00:00:15 on 29 February.
    const sys_seconds t = sys_days{date} + hours{c[3]} + minutes{c[4]} + seconds{c[5]}
                          + seconds{(nowMs - m_clockSetAtMs) / 1000};
    const auto day0 = floor<days>(t);
    const year_month_day ymd{day0};
    const hh_mm_ss<seconds> hms{t - day0};
    return {static_cast<std::uint8_t>(static_cast<int>(ymd.year()) - 2000),
            static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
            static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day())),
            static_cast<std::uint8_t>(hms.hours().count()),
            static_cast<std::uint8_t>(hms.minutes().count()),
            static_cast<std::uint8_t>(hms.seconds().count())};
}

void SimDevice::setInputRegister(std::uint16_t reg, std::uint16_t value)
{
    // Only registers a window created take a value.
    if (auto it = m_inputRegisters.find(reg); it != m_inputRegisters.end())
        it->second = value;
}

std::uint16_t SimDevice::inputRegister(std::uint16_t reg) const
{
    auto it = m_inputRegisters.find(reg);
    return it == m_inputRegisters.end() ? 0 : it->second;
}

// Four 2-bit states per register from 122: trigger 4k + j in bits 7-6 for
// j = 0 down to bits 1-0 for j = 3.
void SimDevice::setTriggerState(int index, std::uint8_t state)
{
    // Trigger 5 lies in register 123 at shift 4, bits 5-4.
    const auto reg = static_cast<std::uint16_t>(122 + index / 4);
    auto it = m_inputRegisters.find(reg);
    if (index < 0 || it == m_inputRegisters.end())
        return;
    const int shift = 6 - 2 * (index % 4);
    // Only the two bits change, and state is masked to two bits.
    it->second = static_cast<std::uint16_t>((it->second & ~(3 << shift)) | (state & 3) << shift);
}

void SimDevice::setCoil(std::uint16_t coil, bool on)
{
    if (auto it = m_coils.find(coil); it != m_coils.end())
        it->second = on;
}

bool SimDevice::coil(std::uint16_t coil) const
{
    auto it = m_coils.find(coil);
    // An unknown coil reads as off.
    return it != m_coils.end() && it->second;
}

void SimDevice::setDiscreteInput(std::uint16_t input, bool on)
{
    // Only inputs 0 to 15 exist.
    if (auto it = m_discreteInputs.find(input); it != m_discreteInputs.end())
        it->second = on;
}

/*
 * Routes whole Modbus request frames to simulated devices and turns their answers into timed reply
 * pieces for a front end's line. handleFrame checks the frame in RTU or TCP framing, counts and
 * journals the request, and applies the unit's SimFaults: silence, refusal, loss, a garbage
 * prefix, delays, late, held or split replies. It then frames the device's reply PDU and returns
 * pieces with due times, and takeDuePieces later releases queued pieces in line order. All state
 * sits behind one recursive mutex, which applyDuePhases and advance re-enter through setFaults and
 * withDevice. Schedules and device restarts move on only when advance runs, and handleFrame and
 * takeConsoleOutput call it first.
 */
#include "tools/simulator/SimBus.h"

#include <algorithm>
#include <set>

#include "ZelHost/ModbusCrc.h"
#include "ZelHost/ModbusFrame.h"
#include "qv4/core/Clock.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// RTU framing: the unit address, the PDU, then the CRC-16 of both, low byte first as Modbus RTU
// sends it.
Bytes rtuFrame(std::uint8_t unit, const Bytes& pdu)
{
    Bytes frame = {unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    const std::uint16_t crc = modbusCrc16(ByteCursor(frame.data(), frame.size()));
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// The reply carries the request's transaction id.
Bytes tcpFrame(std::span<const std::uint8_t> request, std::uint8_t unit, const Bytes& pdu)
{
    // The MBAP length counts the unit byte plus the PDU, and the protocol id stays 0; a 5-byte PDU
    // gives length 6, sent as 0x00 0x06.
    const std::size_t length = pdu.size() + 1;
    Bytes frame = {request[0], request[1], 0, 0, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length), unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

bool isWriteFunction(std::uint8_t function)
{
    // Write single coil (5), write single register (6), write multiple coils (15) and write
    // multiple registers (16).
    return function == 5 || function == 6 || function == 15 || function == 16;
}

} // namespace

SimClock simLibraryClock()
{
    // Turns the library's nanosecond reading into milliseconds; 2,500,000,000 ns gives 2500 ms.
    return [] { return static_cast<std::int64_t>(qv4::nowNs() / 1000000); };
}

SimBus::SimBus(SimClock clock) : m_clock(std::move(clock)) {}

void SimBus::addDevice(const SimDeviceSpec& spec)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The device is built at the bus clock's current time and derives its boot time from that time
    // minus the spec's uptime.
    m_devices.push_back(std::make_unique<SimDevice>(spec, m_clock()));
}

void SimBus::setFaults(std::uint8_t address, const SimFaults& faults)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_faults[address] = faults;
    // Setting faults restarts the lateEvery count and reseeds the late draws, so setting the same
    // faults again repeats the same sequence of late replies.
    m_replyCounts.erase(address);
    m_lateDraws[address].seed(faults.lateSeed);
    // A reply held by lateReply is dropped once lateReply is off; while it stays on, the unit's
    // next request releases it.
    if (!faults.lateReply)
        m_heldReplies.erase(address);
}

void SimBus::setTiming(const SimTiming& timing)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_timing = timing;
}

void SimBus::setSchedule(std::uint8_t address, std::vector<SimPhase> phases)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Replaces any phases still pending for the address; phases already due take effect at once.
    m_schedules[address] = std::deque<SimPhase>(phases.begin(), phases.end());
    applyDuePhases(m_clock());
}

void SimBus::applyDuePhases(std::int64_t now)
{
    for (auto& [address, phases] : m_schedules) {
        // The loop stops at the first phase not yet due, so phases must come in time order, or a
        // due phase waits behind a later one.
        while (!phases.empty() && phases.front().atMs <= now) {
            const SimPhase phase = std::move(phases.front());
            phases.pop_front();
            // Going through setFaults, a phase resets the reply count and the late draws like a
            // direct call; the recursive mutex lets it lock again.
            setFaults(address, phase.faults);
            if (phase.restart)
                withDevice(address, [&](SimDevice& d) { d.restart(phase.atMs); });
        }
    }
}

bool SimBus::restartDevice(std::uint8_t address)
{
    // The restarted device enters Booting and takes no requests until advance, or a console
    // command, brings it back to Running.
    const std::int64_t now = m_clock();
    return withDevice(address, [now](SimDevice& d) { d.restart(now); });
}

std::vector<SimReplyPiece> SimBus::handleFrame(ModbusMode mode, std::span<const std::uint8_t> frame)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Due phases and device state changes run first, so the request meets the faults and device
    // state of this moment.
    advance();
    const ByteCursor range(frame.data(), frame.size());
    ByteCursor pduRange;
    FrameCheck check = FrameCheck::Invalid;
    if (mode == ModbusMode::Rtu)
        check = checkRtuRequest(range, pduRange);
    else if (mode == ModbusMode::Tcp)
        check = checkTcpRequest(range, pduRange);
    // A frame the check does not find complete gets no reply and is neither counted nor journaled.
    if (check != FrameCheck::Complete)
        return {};
    const std::uint8_t unit = pduRange.cur[-1]; // the address byte, or the MBAP unit, sits in front of the PDU
    const std::span<const std::uint8_t> pdu(pduRange.cur, pduRange.size());
    ++m_requestCounts[unit];
    // Bytes 1-2 of read and write PDUs hold the first address; a PDU starting 0x03 0x07 0xD0
    // counts under register 2000.
    if (pdu.size() >= 3)
        ++m_registerRequestCounts[{unit, static_cast<std::uint16_t>(pdu[1] << 8 | pdu[2])}];
    if (isWriteFunction(pdu[0]))
        ++m_writeRequestCounts[unit];
    // The entry's reply stays empty and its replyDueMs stays -1 unless a device answers below.
    m_journal.push_back({m_clock(), unit, Bytes(pdu.begin(), pdu.end()), {}, -1});
    SimJournalEntry& entry = m_journal.back();

    SimDevice* device = find(unit);
    // A copy taken before countFaultedRequest, so the request that uses up onlyFirst still meets
    // its faults.
    const SimFaults faults = m_faults.count(unit) ? m_faults[unit] : SimFaults{};
    // With onlyRegister set, only requests whose first address matches are targeted; the others
    // skip silence, refusal, loss, delay and late draws, yet still get the garbage prefix and
    // lateReply holding.
    const bool targeted = faults.onlyRegister < 0
                          || (pdu.size() >= 3 && (pdu[1] << 8 | pdu[2]) == faults.onlyRegister);
    // Counted even when no device answers, so onlyFirst runs down once per targeted request.
    if (targeted)
        countFaultedRequest(unit);
    if (!device || !device->isRunning() || (faults.silent && targeted))
        return {};

    const std::int64_t now = m_clock();
    std::vector<SimReplyPiece> out;
    // A reply held back by lateReply goes on the line now, ahead of this request's reply.
    if (auto held = m_heldReplies.find(unit); held != m_heldReplies.end()) {
        out.push_back({now, held->second, false, unit});
        m_heldReplies.erase(held);
    }

    // An exceptionFunction of 0 refuses every function; the device never sees a refused request,
    // so it changes no state.
    const bool refuse = faults.exceptionCode != 0 && targeted
                        && (faults.exceptionFunction == 0 || faults.exceptionFunction == pdu[0]);
    const Bytes reply = refuse ? Bytes{static_cast<std::uint8_t>(pdu[0] | 0x80), faults.exceptionCode}
                               : device->answer(pdu, now);
    entry.reply = reply;
    // A lost reply was still produced by the device, so a write took effect; only a released held
    // reply goes out.
    if (faults.replyLost && targeted)
        return out;
    // Garbage bytes go on the line in front of the framed reply.
    Bytes bytes = faults.garbage;
    const Bytes framed = mode == ModbusMode::Rtu ? rtuFrame(unit, reply) : tcpFrame(frame, unit, reply);
    bytes.insert(bytes.end(), framed.begin(), framed.end());

    // The reply waits for the unit's next request and the journal entry keeps replyDueMs at -1.
    if (faults.lateReply) {
        m_heldReplies[unit] = bytes;
        return out;
    }
    // With delayMs 50, lateByMs 200, a late draw and now 1000, due is 1250.
    const bool late = targeted && drawLate(unit, faults);
    const std::int64_t due = now + (targeted ? faults.delayMs : 0) + (late ? faults.lateByMs : 0);
    const bool overtakable = late && faults.lateOutOfOrder;
    // replyDueMs is at least the due time of the unit's last reply that may not be overtaken; an
    // earlier reply due at 1500 and this one due at 1100 give replyDueMs 1500.
    std::int64_t& inOrderUntil = m_inOrderUntil[unit];
    const std::int64_t lastDue = due + (faults.splitAt > 0 && static_cast<std::size_t>(faults.splitAt) < bytes.size()
                                           ? faults.splitGapMs
                                           : 0);
    entry.replyDueMs = std::max(lastDue, inOrderUntil);
    // An overtakable reply does not raise the barrier, so later replies of the unit may still pass
    // it.
    if (!overtakable)
        inOrderUntil = entry.replyDueMs;
    // The first part carries continued, so takeDuePieces marks the unit's next queued piece as the
    // rest; a splitAt of 0 or beyond the last byte sends one piece.
    if (faults.splitAt > 0 && static_cast<std::size_t>(faults.splitAt) < bytes.size()) {
        out.push_back({due, Bytes(bytes.begin(), bytes.begin() + faults.splitAt), overtakable, unit, true});
        out.push_back({due + faults.splitGapMs, Bytes(bytes.begin() + faults.splitAt, bytes.end()), overtakable, unit});
    } else {
        out.push_back({due, bytes, overtakable, unit});
    }
    return out;
}

bool SimBus::drawLate(std::uint8_t unit, const SimFaults& faults)
{
    // lateEvery makes every n-th targeted reply since setFaults late, so lateEvery 3 makes replies
    // 3, 6 and 9 late; otherwise lateOneIn draws from the seeded generator and a draw divisible by
    // it is late.
    if (faults.lateEvery > 0 && ++m_replyCounts[unit] % faults.lateEvery == 0)
        return true;
    return faults.lateOneIn > 0 && m_lateDraws[unit]() % static_cast<unsigned>(faults.lateOneIn) == 0;
}

std::vector<SimReplyPiece> takeDuePieces(std::deque<SimReplyPiece>& pending, std::int64_t nowMs, bool stream)
{
    std::vector<SimReplyPiece> due;
    const auto rest
        = std::find_if(pending.begin(), pending.end(), [](const SimReplyPiece& p) { return p.restOfReply; });
    // On a stream a queued rest goes before anything else, and while it is not due the call
    // releases nothing.
    if (stream && rest != pending.end()) {
        if (rest->dueMs > nowMs)
            return due;
        due.push_back(std::move(*rest));
        pending.erase(rest);
    }
    std::set<std::uint8_t> held; // devices whose next piece is not due yet
    // Devices whose reply's start went out: a device sends nothing else of
    // its own before that reply's rest.
    std::set<std::uint8_t> midReply;
    // Rests left queued by earlier calls block their units' other pieces from the start of the
    // pass.
    for (const SimReplyPiece& piece : pending) {
        if (piece.restOfReply)
            midReply.insert(piece.unit);
    }
    // One pass in queue order; erase returns the position after a released piece, so the loop does
    // not step on its own.
    for (auto piece = pending.begin(); piece != pending.end();) {
        const std::uint8_t unit = piece->unit;
        const bool waitsForRest = midReply.count(unit) != 0 && !piece->restOfReply;
        if (piece->dueMs <= nowMs && held.count(unit) == 0 && !waitsForRest) {
            const bool continued = piece->continued;
            if (piece->restOfReply)
                midReply.erase(unit);
            due.push_back(std::move(*piece));
            piece = pending.erase(piece);
            // A released first part promotes the unit's next queued piece to the rest of its
            // reply.
            if (continued) {
                const auto next
                    = std::find_if(piece, pending.end(), [&](const SimReplyPiece& p) { return p.unit == unit; });
                if (next != pending.end()) {
                    next->restOfReply = true;
                    midReply.insert(unit);
                    // On a stream the next call takes the rest first.
                    if (stream)
                        return due;
                }
            }
            continue;
        }
        // A piece not released blocks the later pieces of its unit unless it is overtakable; unit
        // 5 pieces due at 200 and then 100 both stay at now 150.
        if (!piece->overtakable)
            held.insert(unit);
        ++piece;
    }
    return due;
}

void SimBus::countFaultedRequest(std::uint8_t unit)
{
    const auto faults = m_faults.find(unit);
    // onlyFirst counts down per targeted request; at 0, silent, replyLost and exceptionCode clear
    // while the other faults stay, so onlyFirst 2 faults two requests and the third is answered
    // normally.
    if (faults == m_faults.end() || faults->second.onlyFirst <= 0 || --faults->second.onlyFirst > 0)
        return;
    faults->second.silent = false;
    faults->second.replyLost = false;
    faults->second.exceptionCode = 0;
}

std::size_t SimBus::requestCount(std::uint8_t unit) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto count = m_requestCounts.find(unit);
    return count == m_requestCounts.end() ? 0 : count->second;
}

std::size_t SimBus::requestCount(std::uint8_t unit, std::uint16_t firstRegister) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto count = m_registerRequestCounts.find({unit, firstRegister});
    return count == m_registerRequestCounts.end() ? 0 : count->second;
}

std::vector<SimJournalEntry> SimBus::journal() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Returns a copy, so callers read it outside the lock.
    return m_journal;
}

std::size_t SimBus::writeRequestCount(std::uint8_t unit) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto count = m_writeRequestCounts.find(unit);
    return count == m_writeRequestCounts.end() ? 0 : count->second;
}

void SimBus::advance()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::int64_t now = m_clock();
    // Phases go before device steps, so a restart a phase begins is advanced within the same call.
    applyDuePhases(now);
    for (auto& device : m_devices)
        device->advance(now, m_timing);
}

std::string SimBus::takeConsoleOutput()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Advancing first puts the boot and run markers due by now into the output.
    advance();
    std::string out;
    for (auto& device : m_devices)
        out += device->takeConsoleOutput();
    return out;
}

void SimBus::consoleInput(std::span<const std::uint8_t> bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Every device gets the same bytes; only devices waiting for input react to them.
    const std::int64_t now = m_clock();
    for (auto& device : m_devices)
        device->consoleInput(bytes, now);
}

SimDevice* SimBus::find(std::uint8_t address)
{
    // Returns the first device with the address; a device's address can change when a restart
    // finishes.
    for (auto& device : m_devices) {
        if (device->address() == address)
            return device.get();
    }
    return nullptr;
}

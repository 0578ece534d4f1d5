// The one wait for an answer on this connection, what keeps each answer to
// the request it answers, and the state of each device on the line.
//
// On a line whose replies carry no transaction id an answer names only its
// device and its shape: the reply watch (LateReplyWatch) tells which answers
// are surely whose. Each device is answering or silent: after
// kSilentAfterMisses requests in a row without an answer it is silent, and
// its work, but for the user's own commands, is parked, not retried; one
// probe a kSilentProbeMs asks whether it is back. Any answer of the device
// brings its parked work back to the queues it came from, where it goes on
// where it stopped. A late answer that names its request (TCP) sends its
// device to rest: its work gives the line to the other devices' for a while.
#include <algorithm>
#include <thread>

#include "ZelHost/BlockFiling.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "qv4/core/Stopwatch.h"

Exchange ZelConnection::exchange(std::uint8_t address, ByteCursor pdu, std::int32_t timeoutMs)
{
    Exchange done;
    if (m_runState.load() == kStopping) {
        done.result = Exchange::kStopped;
        return done;
    }
    if (!m_probing && !m_userWork && (isSilent(address) || yields(address))) {
        // Parked: the device is asked again once it answered its probe, or
        // its late answer came or can no longer come.
        done.result = Exchange::kDeferred;
        m_deferred = true;
        m_deferredAddress = address;
        return done;
    }
    // Where an answer names only its device, the user's command waits for
    // at most the late answer the device still owes, which it could
    // otherwise be taken for.
    for (std::int32_t leftMs = repliesNameTheirRequest() ? 0 : owedMs(address); leftMs > 0 && !m_probing;
         leftMs = owedMs(address)) {
        if (m_runState.load() == kStopping) {
            done.result = Exchange::kStopped;
            return done;
        }
        pump(leftMs);
        std::this_thread::yield();
    }
    m_awaited = AwaitedAnswer{};
    m_awaited.awaiting = true;
    m_lastAnswerUnsure = false;
    qv4::Stopwatch since;
    since.start();
    setUnitId(address);
    const int transactionId = sendRawPdu(pdu);
    if (transactionId < 0) {
        done.result = Exchange::kNotSent;
        m_awaited.awaiting = false;
        return done;
    }
    m_lateReplies.noteSent(address, pdu, mode() == ModbusMode::Tcp ? transactionId : LateReplyWatch::kNoTransactionId,
                           timeoutMs);
    // A device that has shown late answers is waited for as long as it
    // needs by the user's own commands only: any other work leaves the
    // answer to come while the line serves the others (the device owes it
    // meanwhile), so a slow device's waits cost its own work alone. Over
    // TCP the wait is the plain one: a late reply names its request. A
    // silent device's probe asks only whether it is there.
    const bool patient = m_userWork && !m_probing;
    const std::int32_t waitMs = patient ? m_lateReplies.replyTimeoutMs(address, timeoutMs) : timeoutMs;
    switch (awaitAnswer(waitMs)) {
    case WaitEnd::kTaken:
        done.result = Exchange::kAnswered;
        done.answer = m_awaited.last;
        done.answerMs = since.elapsedMs();
        m_lastAnswerUnsure = m_awaited.confirmByReading;
        break;
    case WaitEnd::kStopped:
        done.result = Exchange::kStopped;
        break;
    case WaitEnd::kTimedOut:
        m_lateReplies.noteGivenUp(address, pdu);
        m_trace.traceTimeout(static_cast<unsigned>(waitMs));
        // Its answer may still come as late as any: until it does, or can
        // no longer, its work gives the line to the others'. Where an answer
        // names only its device, a lateness it has shown could make its
        // answer be taken for the next request's: it is not asked until then.
        if (!m_probing) {
            const std::int32_t elapsedMs = since.elapsedMs();
            const std::int32_t grownMs =
                repliesNameTheirRequest() ? 0 : m_lateReplies.replyTimeoutMs(address, timeoutMs);
            noteOwed(address, grownMs - elapsedMs, LateReplyWatch::kLongestReplyMs - elapsedMs);
        }
        // A silent device's probe that goes unanswered tells nothing new of
        // the transport.
        if (std::shared_ptr<ZelConnectionBackend> backend = m_backend; backend && !m_probing)
            backend->addError();
        noteMiss(address);
        done.result = Exchange::kNoAnswer;
        break;
    }
    m_awaited.awaiting = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_turns.charge(address, since.elapsedMs());
    }
    return done;
}

// Until the answer is taken or the wait is over.
ZelConnection::WaitEnd ZelConnection::awaitAnswer(std::int32_t waitMs)
{
    qv4::Stopwatch waited;
    waited.start();
    for (;;) {
        const std::int32_t elapsed = waited.elapsedMs();
        if (elapsed >= waitMs)
            return WaitEnd::kTimedOut;
        if (m_runState.load() == kStopping)
            return WaitEnd::kStopped;
        pump(zelRemainingWaitMs(waitMs, elapsed));
        if (m_awaited.taken)
            return WaitEnd::kTaken;
        std::this_thread::yield();
    }
}

// The answer to the pending request is taken; a write's answer that could
// be a given-up write's is marked to be confirmed by reading back.
void ZelConnection::takeAnswer(ByteCursor pdu)
{
    const std::uint8_t unit = answering().unit;
    m_awaited.last.assign(pdu.cur, pdu.end);
    m_awaited.confirmByReading = m_lateReplies.noteAnswer(unit, adu().pdu(), pdu);
    m_awaited.taken = true;
    noteAnswered(unit);
}

void ZelConnection::strayReply(ByteCursor frame)
{
    std::uint8_t unit = 0;
    ByteCursor pdu;
    // A bare PDU names no device.
    if (mode() == ModbusMode::Pdu || !replyParts(frame, unit, pdu))
        return;
    // However late, a whole reply shows that the transport works, and that
    // its device is there.
    if (m_backend)
        m_backend->resetErrors();
    noteAnswered(unit);
    const int transactionId = mode() == ModbusMode::Tcp ? mbapTransactionId(frame) : LateReplyWatch::kNoTransactionId;
    const LateReplyWatch::Stray stray = m_lateReplies.noteStray(unit, pdu, transactionId);
    if (stray.sure && transactionId != LateReplyWatch::kNoTransactionId)
        noteLateAnswer(unit, stray.waitedMs);
    if (m_lateWrite.awaiting && !m_lateWrite.got && unit == m_lateWrite.request.unit
        && replyFits(m_lateWrite.request, pdu)) {
        m_lateWrite.got = true;
        m_lateWrite.sure = stray.sure;
        m_lateWrite.answer.assign(pdu.cur, pdu.end);
    }
    switch (stray.fate) {
    case LateReplyWatch::StrayFate::kFiled:
        m_filingLate = true;
        processReplyTo(frame, stray.request);
        m_filingLate = false;
        break;
    case LateReplyWatch::StrayFate::kUnexplained:
        rereadSuspects(unit, stray.suspects);
        break;
    case LateReplyWatch::StrayFate::kDropped:
        break;
    }
}

// An answer that came later than any request of the device could still be
// answered: an answer taken meanwhile may have been its, and what it filed
// is read again.
void ZelConnection::rereadSuspects(std::uint8_t address, const std::vector<std::vector<std::uint8_t>>& suspects)
{
    std::uint16_t configMask = 0;
    std::vector<std::int32_t> stringIds;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address);
        if (!endpoint)
            return;
        for (const std::vector<std::uint8_t>& pdu : suspects) {
            const ModbusExpectation read = expectationOf(address, ByteCursor(pdu.data(), pdu.size()));
            if (read.function != 3)
                continue;
            const WriteReread reread = unfileRead(*endpoint, read.word1);
            configMask |= reread.configMask;
            if (reread.stringId != WriteReread::kNoString)
                stringIds.push_back(reread.stringId);
        }
    }
    if (configMask == 0 && stringIds.empty())
        return;
    m_traceLog.line(std::to_string(address) + ": a late answer came; reading again what may have been taken for it");
    if (configMask != 0)
        postBackgroundCommand(addressedIndexText("?CONFIGS", address, configMask));
    for (std::int32_t id : stringIds)
        postBackgroundCommand(addressedIndexText("?STR", address, id));
}

// --- The devices' states ---

ZelConnection::DeviceLine& ZelConnection::deviceLine(std::uint8_t address)
{
    const auto found = std::find_if(m_deviceLines.begin(), m_deviceLines.end(),
                                    [address](const DeviceLine& d) { return d.address == address; });
    if (found != m_deviceLines.end())
        return *found;
    DeviceLine line;
    line.address = address;
    m_deviceLines.push_back(std::move(line));
    return m_deviceLines.back();
}

bool ZelConnection::isSilent(std::uint8_t address) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::any_of(m_deviceLines.begin(), m_deviceLines.end(),
                       [address](const DeviceLine& d) { return d.address == address && d.silent; });
}

bool ZelConnection::isSilentPastAnyAnswer(std::uint8_t address) const
{
    constexpr std::int32_t kPastAnyAnswerMs =
        kSilentProbeMs + LateReplyWatch::kLongestReplyMs + LateReplyWatch::kLateHorizonMs;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::any_of(m_deviceLines.begin(), m_deviceLines.end(), [address](const DeviceLine& d) {
        return d.address == address && d.silent && d.silentSince.elapsedMs() >= kPastAnyAnswerMs;
    });
}

void ZelConnection::noteMiss(std::uint8_t address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only a device the connection has is followed: a scan asks many
    // addresses where nothing is.
    if (!endpointByAddress(address))
        return;
    DeviceLine& line = deviceLine(address);
    if (line.silent || ++line.misses < kSilentAfterMisses)
        return;
    line.silent = true;
    line.owedMs = 0; // its probes ask now
    line.yieldMs = 0;
    line.silentSince.start();
    line.sinceProbe.start();
    m_traceLog.line(std::to_string(address) + ": silent; its work waits until it answers");
}

void ZelConnection::noteAnswered(std::uint8_t address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = std::find_if(m_deviceLines.begin(), m_deviceLines.end(),
                                    [address](const DeviceLine& d) { return d.address == address; });
    if (found == m_deviceLines.end())
        return;
    found->misses = 0;
    found->owedMs = 0;
    found->yieldMs = 0;
    if (!found->silent)
        return;
    found->silent = false;
    m_traceLog.line(std::to_string(address) + ": answers again");
    if (const std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address);
        endpoint && !endpoint->m_header.isValid())
        postReload();
    // Back in the order it was parked, ahead of the work queued since.
    for (auto p = found->parked.rbegin(); p != found->parked.rend(); ++p)
        queueOf(p->level).push_front(p->command);
    found->parked.clear();
    wake();
}

// A device answering only after its waits would take a wait of the line
// each time its answer came, all the line at worst: resting kRestPerWait
// waits after each, it holds at most a fifth while another device answers.
void ZelConnection::noteLateAnswer(std::uint8_t address, std::int32_t waitedMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!endpointByAddress(address))
        return;
    DeviceLine& line = deviceLine(address);
    line.owedSince.start();
    line.owedMs = 0;
    // Alone, or beside silent devices only, it yields to nobody.
    line.yieldMs = anotherAnswers(address) ? kRestPerWait * waitedMs : 0;
}

bool ZelConnection::park(WorkLevel level, const std::string& command)
{
    // Only work of the one device is parked; work of several (a reload, a
    // read of all) went on with the others.
    const std::uint8_t address = commandAddress(command);
    if (address == LineTurns::kSeveralDevices || address != m_deferredAddress)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    DeviceLine& line = deviceLine(m_deferredAddress);
    if (!line.silent && !line.yields()) {
        // It answered meanwhile (a stray answer): the work goes on now.
        queueOf(level).push_front(command);
        return true;
    }
    const bool known = std::any_of(line.parked.begin(), line.parked.end(),
                                   [&](const Parked& p) { return p.command == command; });
    if (!known)
        line.parked.push_back({level, command});
    return true;
}

std::int32_t ZelConnection::owedMs(std::uint8_t address) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const DeviceLine& d : m_deviceLines) {
        if (d.address == address && d.owes())
            return d.owedMs - d.owedSince.elapsedMs();
    }
    return 0;
}

bool ZelConnection::yields(std::uint8_t address) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::any_of(m_deviceLines.begin(), m_deviceLines.end(),
                       [address](const DeviceLine& d) { return d.address == address && d.yields(); });
}

void ZelConnection::noteOwed(std::uint8_t address, std::int32_t ms, std::int32_t yieldMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!endpointByAddress(address))
        return;
    DeviceLine& line = deviceLine(address);
    line.owedSince.start();
    line.owedMs = ms;
    // Alone, or beside silent devices only, it yields to nobody.
    line.yieldMs = anotherAnswers(address) ? yieldMs : 0;
}

// A device that only yields is asked on when no other device could use the
// line.
void ZelConnection::releaseParked()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (DeviceLine& line : m_deviceLines) {
        if (!line.owes() && !anotherAnswers(line.address))
            line.yieldMs = 0;
        if (line.parked.empty() || line.silent || line.yields())
            continue;
        for (auto p = line.parked.rbegin(); p != line.parked.rend(); ++p)
            queueOf(p->level).push_front(p->command);
        line.parked.clear();
    }
}

// One probe a period for each silent device; false when none was due.
bool ZelConnection::probeSilentDevices()
{
    std::vector<std::uint8_t> due;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (DeviceLine& line : m_deviceLines) {
            if (line.silent && line.sinceProbe.elapsedMs() >= kSilentProbeMs) {
                line.sinceProbe.start();
                due.push_back(line.address);
            }
        }
    }
    for (std::uint8_t address : due) {
        if (userCommandWaits() || m_runState.load() == kStopping)
            break;
        m_probing = true;
        probe(address);
        m_probing = false;
    }
    return !due.empty();
}

bool ZelConnection::anotherAnswers(std::uint8_t address) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::any_of(m_endpoints.begin(), m_endpoints.end(), [&](const auto& e) {
        const std::uint8_t other = e->m_modbusAddress;
        return other != address && !isSilent(other) && !yields(other);
    });
}

// Whether every device the connection has is silent.
bool ZelConnection::allSilent() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_endpoints.empty())
        return false;
    return std::all_of(m_endpoints.begin(), m_endpoints.end(), [this](const auto& e) {
        return std::any_of(m_deviceLines.begin(), m_deviceLines.end(), [&](const DeviceLine& d) {
            return d.address == e->m_modbusAddress && d.silent;
        });
    });
}

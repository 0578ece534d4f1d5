// The one wait for an answer on this connection, and what keeps each answer
// to the request it answers: on a line whose replies carry no transaction id
// an answer names only its device and its shape, and a late one would pass
// for the answer to the next request of that device of the same shape.
#include <algorithm>
#include <thread>

#include "ZelHost/BlockFiling.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "qv4/core/Stopwatch.h"

namespace {

// Sends of one request, confirmations included.
constexpr int kMaxSends = 4;

} // namespace

Exchange ZelConnection::exchange(std::uint8_t address, ByteCursor pdu, std::int32_t timeoutMs)
{
    Exchange done;
    if (!awaitDevice(address, pdu)) {
        done.result = m_runState.load() == kStopping ? Exchange::kStopped : Exchange::kDeferred;
        m_deferred = done.result == Exchange::kDeferred;
        return done;
    }
    m_awaited = AwaitedAnswer{};
    m_awaited.awaiting = true;
    qv4::Stopwatch since;
    since.start();
    for (int sends = 1;; ++sends) {
        setUnitId(address);
        const int transactionId = sendRawPdu(pdu);
        if (transactionId < 0) {
            done.result = sends == 1 ? Exchange::kNotSent : Exchange::kNoAnswer;
            break;
        }
        m_lateReplies.noteSent(address, pdu, mode() == ModbusMode::Tcp ? transactionId : LateReplyWatch::kNoTransactionId,
                               timeoutMs);
        m_awaited.inDoubt = false;
        const WaitEnd end = awaitAnswer(address, pdu, timeoutMs);
        if (end == WaitEnd::kTaken) {
            done.result = Exchange::kAnswered;
            done.answer = m_awaited.last;
            done.answerMs = since.elapsedMs();
            break;
        }
        if (end == WaitEnd::kStopped) {
            done.result = Exchange::kStopped;
            break;
        }
        if (end == WaitEnd::kAskAgain && sends < kMaxSends && !mustGiveWay())
            continue;
        m_trace.traceTimeout(static_cast<unsigned>(timeoutMs));
        if (std::shared_ptr<ZelConnectionBackend> backend = m_backend)
            backend->addError();
        done.result = Exchange::kNoAnswer;
        break;
    }
    m_awaited.awaiting = false;
    return done;
}

// A device that still owes an answer is busy: the answers to what is sent
// to it meanwhile come after that one, if at all. Background work leaves it
// alone meanwhile and gives the line to the others; the user's work waits
// for an answer that its own could be taken for.
bool ZelConnection::awaitDevice(std::uint8_t address, ByteCursor pdu)
{
    if (!holdsLine())
        return m_lateReplies.owedMs(address) == 0;
    if (mode() == ModbusMode::Tcp)
        return true;
    for (std::int32_t leftMs = m_lateReplies.confusableInFlightMs(address, pdu); leftMs > 0;
         leftMs = m_lateReplies.confusableInFlightMs(address, pdu)) {
        if (m_runState.load() == kStopping)
            return false;
        pump(leftMs);
        std::this_thread::yield();
    }
    return true;
}

// Until the answer is taken or the wait is over. The wait follows what the
// device has shown, and grows while it runs when a late answer shows more;
// work that is to give way waits only the plain time-out, since a late
// answer to a read is filed when it comes. An answer in doubt asks for the
// request again once no other request it could be is open, or when the wait
// is over.
ZelConnection::WaitEnd ZelConnection::awaitAnswer(std::uint8_t address, ByteCursor pdu, std::int32_t timeoutMs)
{
    qv4::Stopwatch waited;
    waited.start();
    for (;;) {
        const bool patient = holdsLine() && !mustGiveWay();
        const std::int32_t holdMs = patient ? m_lateReplies.replyTimeoutMs(address, timeoutMs) : timeoutMs;
        if (waited.elapsedMs() >= holdMs)
            return m_awaited.inDoubt ? WaitEnd::kAskAgain : WaitEnd::kTimedOut;
        if (m_runState.load() == kStopping)
            return WaitEnd::kStopped;
        pump(zelRemainingWaitMs(holdMs, waited.elapsedMs()));
        if (m_awaited.taken)
            return WaitEnd::kTaken;
        if (m_awaited.inDoubt) {
            const ByteCursor last(m_awaited.last.data(), m_awaited.last.size());
            if (m_lateReplies.othersFitting(address, pdu, last) == 0)
                return WaitEnd::kAskAgain;
        }
        std::this_thread::yield();
    }
}

// Taken when, of the answers in a row that are all alike, more came than
// the other open requests of the device it could be the answer to: one of
// them at least answered this request.
bool ZelConnection::confirmAnswer(ByteCursor pdu)
{
    const ByteCursor request = adu().pdu();
    const std::uint8_t unit = answering().unit;
    const int others = mode() == ModbusMode::Tcp ? 0 : m_lateReplies.othersFitting(unit, request, pdu);
    const std::vector<std::uint8_t> answer(pdu.cur, pdu.end);
    m_awaited.streak = answer == m_awaited.last ? m_awaited.streak + 1 : 1;
    m_awaited.last = answer;
    const bool taken = m_awaited.streak > others;
    m_lateReplies.noteAnswer(unit, request, pdu, taken);
    if (taken)
        m_awaited.taken = true;
    else
        m_awaited.inDoubt = true;
    return taken;
}

void ZelConnection::strayReply(ByteCursor frame)
{
    std::uint8_t unit = 0;
    ByteCursor pdu;
    // A bare PDU names no device.
    if (mode() == ModbusMode::Pdu || !replyParts(frame, unit, pdu))
        return;
    // However late, a whole reply shows that the transport works.
    if (m_backend)
        m_backend->resetErrors();
    const int transactionId = mode() == ModbusMode::Tcp ? mbapTransactionId(frame) : LateReplyWatch::kNoTransactionId;
    const LateReplyWatch::Stray stray = m_lateReplies.noteStray(unit, pdu, transactionId);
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

#include <algorithm>

#include "ZelHost/ZelConnection.h"
#include "qv4/core/Stopwatch.h"
#include "ZelHost/ReplyWait.h"

namespace {

constexpr std::string_view kRequestWord = "MODBUS ";
constexpr std::string_view kNowPrefix = "NOW ";

enum class SendOutcome
{
    Unsendable, // the PDU can never be sent: the entry ends
    Refused,    // nothing went out now; tried again next period
    NoReply,
    Replied,
    Stopped, // the connection is stopping, work of a higher level waits, or the device still owes an answer
};

// One send of a queued request and the wait for its reply: at least the
// connection's wait for a PDU of its length, and at least the transport's
// own time-out for the reply it asks for, which is longer on a slow line.
SendOutcome sendAndWait(ZelConnection& connection, const std::shared_ptr<ZelConnectionBackend>& backend,
                        std::uint8_t address, const std::vector<std::uint8_t>& pdu, std::int32_t& replyMs)
{
    if (!isSendableRequestPdu(pdu))
        return SendOutcome::Unsendable;
    const ByteCursor request(pdu.data(), pdu.size());
    std::int32_t timeoutMs = connection.replyTimeoutBaseMs()
        + ZelConnection::kReplyTimeoutPerByteMs * static_cast<std::int32_t>(pdu.size());
    if (backend)
        timeoutMs = std::max(timeoutMs, backend->replyTimeoutMs(expectedReplyLength(request)));

    const std::int32_t errors = backend ? backend->errorCount() : 0;
    const Exchange done = connection.exchange(address, request, timeoutMs);
    switch (done.result) {
    case Exchange::kAnswered:
        replyMs = done.answerMs;
        return SendOutcome::Replied;
    case Exchange::kNoAnswer:
        return SendOutcome::NoReply;
    case Exchange::kNotSent:
        // A transport that is closed for a moment (a reopen in progress)
        // counts as a miss, once; recovery watches the count.
        if (backend && backend->errorCount() == errors)
            backend->addError();
        return SendOutcome::Refused;
    case Exchange::kDeferred:
    case Exchange::kStopped:
        break;
    }
    return SendOutcome::Stopped;
}

// Counts the send and stretches the period for a slow device; true when the
// entry has thus sent its last and its done event is due.
bool settleSend(RequestQueueEntry& entry, SendOutcome outcome, std::int32_t replyMs)
{
    switch (outcome) {
    case SendOutcome::Unsendable:
        entry.repeats = 0;
        return false;
    case SendOutcome::Refused:
    case SendOutcome::Stopped:
        return false;
    case SendOutcome::Replied:
        entry.periodMs = adaptedPeriodMs(entry.periodMs, replyMs);
        break;
    case SendOutcome::NoReply:
        break;
    }
    if (entry.repeats < 0)
        return false;
    return --entry.repeats == 0;
}

} // namespace

bool ZelConnection::executeRequestCommand(std::string_view command)
{
    if (!command.starts_with(kRequestWord))
        return false;
    std::string_view text = command.substr(kRequestWord.size());
    const bool now = text.starts_with(kNowPrefix);
    if (now)
        text.remove_prefix(kNowPrefix.size());

    RequestQueueEntry entry;
    if (!entry.parse(qv4::TextCursor<char>(text.data(), text.data() + text.size()))) {
        m_traceLog.line("! invalid Request: " + std::string(text));
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::erase_if(m_requestQueue, [&](const RequestQueueEntry& queued) { return queued.isReplacedBy(entry); });
    if (entry.periodMs == 0)
        return true;
    // A "NOW " request is due on the next pass.
    if (now)
        entry.lastSend.startAgo(entry.periodMs);
    else
        entry.lastSend.start();
    m_requestQueue.push_back(std::move(entry));
    return true;
}

void ZelConnection::cancelTaggedRequests(std::string_view command)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::erase_if(m_requestQueue, [&](const RequestQueueEntry& queued) { return queued.tag == command; });
}

void ZelConnection::cancelReadRequests(std::uint8_t address, ByteCursor refusedRequest)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::erase_if(m_requestQueue, [&](const RequestQueueEntry& queued) {
        if (!queued.readsFrom(address, refusedRequest))
            return false;
        m_traceLog.line("Cancel reading Modbus registers.");
        return true;
    });
}

RequestQueue ZelConnection::requestQueue() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_requestQueue;
}

// The device's due entry that is the longest overdue goes out; false when
// none is due.
bool ZelConnection::sendDuePoll(std::uint8_t address)
{
    std::size_t i = 0;
    std::vector<std::uint8_t> pdu;
    qv4::Stopwatch lastSend;
    {
        // Only this thread changes the queue, so an index stays valid while
        // the lock is released for the send.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::int32_t overdueMs = -1;
        for (std::size_t k = 0; k < m_requestQueue.size(); ++k) {
            const RequestQueueEntry& entry = m_requestQueue[k];
            if (entry.address != address || !entry.isDue(m_activeAddress))
                continue;
            if (entry.lastSend.elapsedMs() - entry.periodMs > overdueMs) {
                overdueMs = entry.lastSend.elapsedMs() - entry.periodMs;
                i = k;
            }
        }
        if (overdueMs < 0)
            return false;
        RequestQueueEntry& entry = m_requestQueue[i];
        lastSend = entry.lastSend;
        entry.lastSend.start();
        pdu = entry.pdu;
    }
    std::int32_t replyMs = 0;
    const SendOutcome outcome = sendAndWait(*this, m_backend, address, pdu, replyMs);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RequestQueueEntry& entry = m_requestQueue[i];
    if (outcome == SendOutcome::Stopped) {
        // Not sent: due again, as overdue as it was.
        entry.lastSend = lastSend;
        return true;
    }
    if (settleSend(entry, outcome, replyMs))
        postEvent(entry.doneEvent);
    if (entry.repeats == 0)
        m_requestQueue.erase(m_requestQueue.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

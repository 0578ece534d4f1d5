#include "ZelHost/LateReplyWatch.h"

#include <algorithm>

#include "qv4/core/Clock.h"

namespace {

// Enough for every request a line sends within the horizon.
constexpr std::size_t kMaxOpen = 256;
constexpr std::size_t kMaxTaken = 256;

// Whether a normal answer to one request could pass for the answer to the
// other: the same function, and the same byte count of a read or the same
// echo of a write.
bool sameAnswerShape(const ModbusExpectation& a, const ModbusExpectation& b)
{
    if (a.function != b.function)
        return false;
    switch (a.function) {
    case 1: case 2:
        return (a.word2 + 7u) / 8u == (b.word2 + 7u) / 8u;
    case 3: case 4:
        return a.word2 == b.word2;
    case 5: case 6: case 15: case 16:
        return a.word1 == b.word1 && a.word2 == b.word2;
    default:
        return true;
    }
}

bool samePdu(const std::vector<std::uint8_t>& pdu, ByteCursor other)
{
    return std::equal(pdu.begin(), pdu.end(), other.cur, other.end);
}

} // namespace

void LateReplyWatch::noteSent(std::uint8_t unit, ByteCursor pdu, int transactionId, std::int32_t plainTimeoutMs)
{
    forgetExpired();
    if (m_open.size() >= kMaxOpen)
        m_open.erase(m_open.begin());
    m_open.push_back({unit, std::vector<std::uint8_t>(pdu.cur, pdu.end), expectationOf(unit, pdu), transactionId,
                      plainTimeoutMs, m_nowTick});
}

std::int32_t LateReplyWatch::replyTimeoutMs(std::uint8_t unit, std::int32_t plainMs) const
{
    const Lateness* lateness = latenessOf(unit);
    if (lateness == nullptr || lateness->slowestMs == 0)
        return plainMs;
    // The margin of a read's retry: a quarter and 100 ms.
    const std::int32_t grown = std::min(lateness->slowestMs * 5 / 4 + 100, kLongestReplyMs);
    return std::max(plainMs, grown);
}

std::int32_t LateReplyWatch::ageMs(std::int32_t tick) const
{
    // Tick differences are taken modulo 2^32.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nowTick) - static_cast<std::uint32_t>(tick)) / 10;
}

bool LateReplyWatch::inFlight(const Sent& sent) const
{
    return ageMs(sent.sentTick) < replyTimeoutMs(sent.unit, sent.plainMs);
}

void LateReplyWatch::forgetExpired()
{
    m_nowTick = qv4::nowTicks();
    std::erase_if(m_open, [this](const Sent& s) {
        return ageMs(s.sentTick) >= replyTimeoutMs(s.unit, s.plainMs) + kLateHorizonMs;
    });
    std::erase_if(m_taken, [this](const Taken& t) { return ageMs(t.takenTick) >= kTakenMemoryMs; });
}

std::int32_t LateReplyWatch::confusableInFlightMs(std::uint8_t unit, ByteCursor pdu)
{
    const ModbusExpectation request = expectationOf(unit, pdu);
    return longestInFlightMs(unit, [&](const Sent& s) {
        return !samePdu(s.pdu, pdu) && sameAnswerShape(s.request, request);
    });
}

std::int32_t LateReplyWatch::owedMs(std::uint8_t unit)
{
    return longestInFlightMs(unit, [](const Sent&) { return true; });
}

template <typename Which>
std::int32_t LateReplyWatch::longestInFlightMs(std::uint8_t unit, Which which)
{
    forgetExpired();
    std::int32_t longest = 0;
    for (const Sent& s : m_open) {
        if (s.unit == unit && which(s) && inFlight(s))
            longest = std::max(longest, replyTimeoutMs(unit, s.plainMs) - ageMs(s.sentTick));
    }
    return longest;
}

int LateReplyWatch::othersFitting(std::uint8_t unit, ByteCursor requestPdu, ByteCursor replyPdu)
{
    forgetExpired();
    return static_cast<int>(std::count_if(m_open.begin(), m_open.end(), [&](const Sent& s) {
        return s.unit == unit && !samePdu(s.pdu, requestPdu) && replyFits(s.request, replyPdu);
    }));
}

std::vector<LateReplyWatch::Sent>::iterator LateReplyWatch::oldestFitting(std::uint8_t unit, ByteCursor replyPdu)
{
    return std::find_if(m_open.begin(), m_open.end(),
                        [&](const Sent& s) { return s.unit == unit && replyFits(s.request, replyPdu); });
}

// The answer closes the latest send of its own request first: when it was
// another request's, that one stays open, which keeps later answers that
// could be its in doubt until it has come or cannot come any more. An answer
// in doubt tells the device's lateness by the oldest request it could be
// the answer to.
void LateReplyWatch::noteAnswer(std::uint8_t unit, ByteCursor requestPdu, ByteCursor replyPdu, bool taken)
{
    forgetExpired();
    const auto own = std::find_if(m_open.rbegin(), m_open.rend(), [&](const Sent& s) {
        return s.unit == unit && samePdu(s.pdu, requestPdu);
    });
    auto closed = own == m_open.rend() ? oldestFitting(unit, replyPdu) : std::prev(own.base());
    if (closed == m_open.end())
        return;
    const auto oldest = othersFitting(unit, requestPdu, replyPdu) > 0 ? oldestFitting(unit, replyPdu) : closed;
    learn(unit, ageMs(oldest->sentTick), oldest->plainMs);
    if (taken)
        remember(*closed);
    m_open.erase(closed);
}

LateReplyWatch::Stray LateReplyWatch::noteStray(std::uint8_t unit, ByteCursor replyPdu, int transactionId)
{
    forgetExpired();
    Stray stray;
    auto answered = m_open.end();
    if (transactionId != kNoTransactionId) {
        answered = std::find_if(m_open.begin(), m_open.end(), [&](const Sent& s) {
            return s.unit == unit && s.transactionId == transactionId && replyFits(s.request, replyPdu);
        });
    } else {
        answered = oldestFitting(unit, replyPdu);
    }
    if (answered == m_open.end()) {
        if (transactionId == kNoTransactionId) {
            stray.fate = StrayFate::kUnexplained;
            for (const Taken& t : m_taken) {
                if (t.unit == unit && replyFits(expectationOf(unit, ByteCursor(t.pdu.data(), t.pdu.size())), replyPdu))
                    stray.suspects.push_back(t.pdu);
            }
        }
        return stray;
    }
    learn(unit, ageMs(answered->sentTick), answered->plainMs);
    const bool alone = transactionId != kNoTransactionId
        || std::none_of(m_open.begin(), m_open.end(), [&](const Sent& s) {
               return s.unit == unit && s.pdu != answered->pdu && replyFits(s.request, replyPdu);
           });
    // Only what a read brings is worth filing late.
    const bool read = answered->request.function >= 1 && answered->request.function <= 4;
    if (read && alone && inFlight(*answered)) {
        stray.fate = StrayFate::kFiled;
        stray.request = answered->request;
        remember(*answered);
    }
    m_open.erase(answered);
    return stray;
}

void LateReplyWatch::learn(std::uint8_t unit, std::int32_t answerMs, std::int32_t plainMs)
{
    Lateness* lateness = latenessOf(unit);
    if (answerMs > plainMs) {
        if (lateness == nullptr) {
            m_lateness.push_back({unit, 0, m_nowTick});
            lateness = &m_lateness.back();
        }
        lateness->slowestMs = std::max(lateness->slowestMs, std::min(answerMs, kLongestReplyMs));
        lateness->lateTick = m_nowTick;
        return;
    }
    if (lateness != nullptr && ageMs(lateness->lateTick) >= kLatenessHoldMs)
        lateness->slowestMs = lateness->slowestMs > plainMs ? lateness->slowestMs / 2 : 0;
}

void LateReplyWatch::remember(const Sent& sent)
{
    if (sent.transactionId != kNoTransactionId)
        return;
    if (m_taken.size() >= kMaxTaken)
        m_taken.erase(m_taken.begin());
    m_taken.push_back({sent.unit, sent.pdu, m_nowTick});
}

LateReplyWatch::Lateness* LateReplyWatch::latenessOf(std::uint8_t unit)
{
    const auto found = std::find_if(m_lateness.begin(), m_lateness.end(),
                                    [unit](const Lateness& l) { return l.unit == unit; });
    return found == m_lateness.end() ? nullptr : &*found;
}

const LateReplyWatch::Lateness* LateReplyWatch::latenessOf(std::uint8_t unit) const
{
    const auto found = std::find_if(m_lateness.begin(), m_lateness.end(),
                                    [unit](const Lateness& l) { return l.unit == unit; });
    return found == m_lateness.end() ? nullptr : &*found;
}

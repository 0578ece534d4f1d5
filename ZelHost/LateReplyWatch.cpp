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

bool isRead(const ModbusExpectation& request)
{
    return request.function >= 1 && request.function <= 4;
}

} // namespace

void LateReplyWatch::noteSent(std::uint8_t unit, ByteCursor pdu, int transactionId, std::int32_t plainTimeoutMs)
{
    forgetExpired();
    if (m_open.size() >= kMaxOpen)
        m_open.erase(m_open.begin());
    const ModbusExpectation request = expectationOf(unit, pdu);
    // An answer to this request could be taken for an earlier one's: an
    // earlier one's late answer is no longer surely its own. Over TCP only
    // the same request asked again makes an earlier answer stale. Where
    // answers name only their device, the reverse holds too: an earlier
    // request of the same shape (not the same one asked again) whose
    // answer may still come makes an answer of this shape not surely this
    // one's, even once that request is past its watch.
    bool doubted = false;
    for (Sent& s : m_open) {
        if (s.unit != unit)
            continue;
        if (transactionId == kNoTransactionId ? sameAnswerShape(s.request, request) : samePdu(s.pdu, pdu)) {
            s.superseded = true;
            doubted = doubted || (transactionId == kNoTransactionId && !samePdu(s.pdu, pdu));
        }
    }
    m_open.push_back({unit, std::vector<std::uint8_t>(pdu.cur, pdu.end), request, transactionId, plainTimeoutMs,
                      m_nowTick});
    m_open.back().superseded = doubted;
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

bool LateReplyWatch::isWrite(const Sent& sent) const
{
    const std::uint8_t f = sent.request.function;
    return f == 5 || f == 6 || f == 15 || f == 16;
}

void LateReplyWatch::forgetExpired()
{
    m_nowTick = qv4::nowTicks();
    std::erase_if(m_open, [this](const Sent& s) {
        return ageMs(s.sentTick) >= replyTimeoutMs(s.unit, s.plainMs) + (isWrite(s) ? kWriteMemoryMs : kLateHorizonMs);
    });
    std::erase_if(m_taken, [this](const Taken& t) { return ageMs(t.takenTick) >= kTakenMemoryMs; });
}

void LateReplyWatch::noteGivenUp(std::uint8_t unit, ByteCursor pdu)
{
    forgetExpired();
    for (auto s = m_open.rbegin(); s != m_open.rend(); ++s) {
        if (s->unit == unit && samePdu(s->pdu, pdu)) {
            s->givenUp = true;
            return;
        }
    }
}

bool LateReplyWatch::noteAnswer(std::uint8_t unit, ByteCursor requestPdu, ByteCursor replyPdu)
{
    forgetExpired();
    const auto latest = std::find_if(m_open.rbegin(), m_open.rend(), [&](const Sent& s) {
        return s.unit == unit && !s.givenUp && samePdu(s.pdu, requestPdu);
    });
    if (latest == m_open.rend())
        return false;
    const auto own = std::prev(latest.base());
    if (own->transactionId != kNoTransactionId) {
        m_open.erase(own);
        return false;
    }
    // A given-up request that this answer could be the late answer of.
    const auto couldAnswer = [&](const Sent& s) {
        return s.unit == unit && s.givenUp && replyFits(s.request, replyPdu);
    };
    const bool couldBeAnother = std::any_of(m_open.begin(), m_open.end(), couldAnswer);
    if (!couldBeAnother)
        learn(unit, ageMs(own->sentTick), own->plainMs);
    if (isWrite(*own)) {
        const Sent sent = *own;
        m_open.erase(own);
        if (!couldBeAnother)
            remember(sent);
        return couldBeAnother;
    }
    // A read asked again is answered with the same registers either way;
    // the late answer of a read of other registers would be filed for the
    // wrong ones. The read's own answer may then still come: it stays
    // open as given up.
    const std::vector<std::uint8_t>& pdu = own->pdu;
    if (std::any_of(m_open.begin(), m_open.end(), [&](const Sent& s) { return couldAnswer(s) && s.pdu != pdu; })) {
        own->givenUp = true;
        return true;
    }
    remember(*own);
    m_open.erase(own);
    return false;
}

LateReplyWatch::Stray LateReplyWatch::noteStray(std::uint8_t unit, ByteCursor replyPdu, int transactionId)
{
    forgetExpired();
    Stray stray;
    if (transactionId != kNoTransactionId) {
        const auto answered = std::find_if(m_open.begin(), m_open.end(), [&](const Sent& s) {
            return s.unit == unit && s.transactionId == transactionId && replyFits(s.request, replyPdu);
        });
        if (answered == m_open.end())
            return stray;
        stray.sure = true;
        stray.waitedMs = answered->plainMs;
        if (isRead(answered->request) && !answered->superseded) {
            stray.fate = StrayFate::kFiled;
            stray.request = answered->request;
        }
        m_open.erase(answered);
        return stray;
    }
    const auto fits = [&](const Sent& s) { return s.unit == unit && replyFits(s.request, replyPdu); };
    const auto first = std::find_if(m_open.begin(), m_open.end(), fits);
    const bool alone = first != m_open.end() && std::count_if(m_open.begin(), m_open.end(), fits) == 1;
    if (alone && !first->superseded) {
        // Surely this request's answer: nothing else of the device could
        // have been answered so.
        learn(unit, ageMs(first->sentTick), first->plainMs);
        stray.sure = true;
        if (isRead(first->request)) {
            stray.fate = StrayFate::kFiled;
            stray.request = first->request;
            remember(*first);
        }
        m_open.erase(first);
        return stray;
    }
    // An answer taken for another request (other registers) sent after a
    // request this could answer may have been that one's answer. With no
    // such request left, any answer of its shape taken lately may have been.
    std::vector<const Sent*> candidates;
    for (const Sent& s : m_open) {
        if (fits(s))
            candidates.push_back(&s);
    }
    for (const Taken& t : m_taken) {
        if (t.unit != unit || !replyFits(expectationOf(unit, ByteCursor(t.pdu.data(), t.pdu.size())), replyPdu))
            continue;
        const bool suspect = candidates.empty() || std::any_of(candidates.begin(), candidates.end(), [&](const Sent* c) {
            return c->pdu != t.pdu && ageMs(t.sentTick) < ageMs(c->sentTick);
        });
        if (suspect)
            stray.suspects.push_back(t.pdu);
    }
    // However it is put down, the device answered some request at least
    // this late: the youngest it could answer.
    std::int32_t lowerMs = -1;
    std::int32_t plainMs = 0;
    for (const Sent* c : candidates) {
        if (lowerMs < 0 || ageMs(c->sentTick) < lowerMs) {
            lowerMs = ageMs(c->sentTick);
            plainMs = c->plainMs;
        }
    }
    for (const Taken& t : m_taken) {
        if (lowerMs >= 0 && t.unit == unit && ageMs(t.sentTick) < lowerMs
            && std::find(stray.suspects.begin(), stray.suspects.end(), t.pdu) != stray.suspects.end())
            lowerMs = ageMs(t.sentTick);
    }
    if (lowerMs > 0)
        learn(unit, lowerMs, plainMs);
    if (first != m_open.end())
        m_open.erase(first);
    stray.fate = stray.suspects.empty() ? StrayFate::kDropped : StrayFate::kUnexplained;
    return stray;
}

// Lateness grows with an answer that shows it (at least half what is kept)
// and, once none did for kLatenessHoldMs, halves with each answer in time.
void LateReplyWatch::learn(std::uint8_t unit, std::int32_t answerMs, std::int32_t plainMs)
{
    Lateness* lateness = latenessOf(unit);
    if (answerMs > plainMs) {
        if (lateness == nullptr) {
            m_lateness.push_back({unit, 0, m_nowTick});
            lateness = &m_lateness.back();
        }
        if (answerMs * 2 > lateness->slowestMs) {
            lateness->slowestMs = std::max(lateness->slowestMs, std::min(answerMs, kLongestReplyMs));
            lateness->lateTick = m_nowTick;
            return;
        }
    }
    if (lateness != nullptr && ageMs(lateness->lateTick) >= kLatenessHoldMs)
        lateness->slowestMs = lateness->slowestMs / 2 > plainMs ? lateness->slowestMs / 2 : 0;
}

void LateReplyWatch::remember(const Sent& sent)
{
    if (sent.transactionId != kNoTransactionId)
        return;
    if (m_taken.size() >= kMaxTaken)
        m_taken.erase(m_taken.begin());
    m_taken.push_back({sent.unit, sent.pdu, sent.sentTick, m_nowTick});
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

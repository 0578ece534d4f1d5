#include "ZelHost/LateReplyWatch.h"

#include <algorithm>

#include "ZelHost/ModbusLimits.h"

void LateReplyWatch::noteUnanswered(std::uint8_t unit, ByteCursor pdu, const qv4::Stopwatch& sinceSent,
                                    std::int32_t timeoutMs)
{
    if (pdu.empty())
        return;
    m_unanswered.push_back({unit, std::vector<std::uint8_t>(pdu.cur, pdu.end), sinceSent,
                            std::max(kLateReplyWindowMs, 2 * timeoutMs)});
}

void LateReplyWatch::noteStray(std::uint8_t unit, std::uint8_t function)
{
    const std::uint8_t requested = function & static_cast<std::uint8_t>(~kExceptionFlag);
    const auto late = std::find_if(m_unanswered.begin(), m_unanswered.end(), [&](const Unanswered& u) {
        return u.unit == unit && u.pdu.front() == requested;
    });
    if (late != m_unanswered.end())
        m_unanswered.erase(late);
}

bool LateReplyWatch::mayStillCome(std::uint8_t unit, ByteCursor pdu)
{
    forgetExpired();
    if (pdu.empty())
        return false;
    return std::any_of(m_unanswered.begin(), m_unanswered.end(), [&](const Unanswered& u) {
        return u.unit == unit && u.pdu.front() == pdu.cur[0]
            && !std::equal(u.pdu.begin(), u.pdu.end(), pdu.cur, pdu.end);
    });
}

void LateReplyWatch::forgetExpired()
{
    std::erase_if(m_unanswered, [](const Unanswered& u) { return u.sinceSent.elapsedMs() >= u.windowMs; });
}

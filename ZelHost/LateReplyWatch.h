#pragma once
// Requests whose reply did not come in time, on a line where a reply names
// only its device and its function (Modbus RTU; the emulator's bare PDUs).
// The reply may still come, and it would then pass for the answer to the
// next request to that device with that function: such a request waits
// until the late reply came, or until it can no longer come. The same
// request sent again need not wait: either reply answers it.
#include <cstdint>
#include <vector>

#include "ZelHost/ByteCursor.h"
#include "qv4/core/Stopwatch.h"

class LateReplyWatch
{
public:
    // How long after its request a reply may still come, unless its own
    // time-out was longer: twice that, then. Later replies are taken for
    // lost. (A device writing its memory answers up to about 1.5 s late.)
    static constexpr std::int32_t kLateReplyWindowMs = 2000;

    // The request (its PDU) sent when sinceSent started got no reply within
    // timeoutMs.
    void noteUnanswered(std::uint8_t unit, ByteCursor pdu, const qv4::Stopwatch& sinceSent, std::int32_t timeoutMs);
    // A reply that answered no request came: the late reply of the oldest
    // unanswered request of its unit and function (an exception reply's
    // function counts as the request's).
    void noteStray(std::uint8_t unit, std::uint8_t function);
    // Whether the late reply of another request to unit with the function
    // of pdu may still come.
    bool mayStillCome(std::uint8_t unit, ByteCursor pdu);

private:
    struct Unanswered
    {
        std::uint8_t unit;
        std::vector<std::uint8_t> pdu;
        qv4::Stopwatch sinceSent;
        std::int32_t windowMs;
    };

    void forgetExpired();

    std::vector<Unanswered> m_unanswered; // oldest first
};

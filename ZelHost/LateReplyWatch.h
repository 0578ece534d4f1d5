#pragma once
// What each device on a line has been asked and has not answered yet, and
// how late each device answers.
//
// A request stays open from its send until an answer is put down to it. For
// the device's reply time-out it is in flight: its answer is expected, and
// one that comes after the connection stopped waiting for it is still filed
// for it when nothing else of that device could be taken for it. After that
// its answer may still come for a while (a device that never answered late
// gives away nothing about how late it may answer once): such an answer is
// no longer filed, and an answer that could be it is in doubt until it is
// confirmed.
//
// The reply time-out of a device follows what it has shown: it grows to
// cover the lateness of its answers (up to kLongestReplyMs) and shrinks back
// while they come in time.
//
// On a line whose replies carry no transaction id (Modbus RTU, the
// emulator) an answer names only its device and its shape; on Modbus TCP the
// transaction id tells which request it answers.
#include <cstdint>
#include <vector>

#include "ZelHost/ByteCursor.h"
#include "ZelHost/ModbusMaster.h"

class LateReplyWatch
{
public:
    // The longest a device's answers are waited for, however late it has
    // shown them to be.
    static constexpr std::int32_t kLongestReplyMs = 5000;
    // After its reply time-out an answer may still come this long; later
    // ones are taken for lost.
    static constexpr std::int32_t kLateHorizonMs = 6000;
    // A device's lateness is kept this long after it last answered late;
    // then each answer in time halves it.
    static constexpr std::int32_t kLatenessHoldMs = 60000;
    // How long a taken answer is remembered, so that it can be read again
    // should an answer show that it may have been another request's.
    static constexpr std::int32_t kTakenMemoryMs = 30000;
    static constexpr int kNoTransactionId = -1;

    enum class StrayFate
    {
        kFiled,       // the answer to an open read in flight: file it for that read
        kDropped,     // an open request's answer, but which one cannot be told, or too late to file
        kUnexplained, // no open request's answer: an answer taken before may have been its
    };
    struct Stray
    {
        StrayFate fate = StrayFate::kDropped;
        ModbusExpectation request;                       // kFiled: the request it answers
        std::vector<std::vector<std::uint8_t>> suspects; // kUnexplained: requests whose taken answer may be wrong
    };

    void noteSent(std::uint8_t unit, ByteCursor pdu, int transactionId, std::int32_t plainTimeoutMs);
    // The time the device is given to answer a request whose plain time-out
    // is plainMs.
    std::int32_t replyTimeoutMs(std::uint8_t unit, std::int32_t plainMs) const;
    // How much longer an in-flight request of the device may be answered
    // whose answer an answer to pdu could be taken for (another request of
    // the same answer shape); 0 when there is none.
    std::int32_t confusableInFlightMs(std::uint8_t unit, ByteCursor pdu);
    // How much longer the device may answer a request in flight; 0 when it
    // owes none.
    std::int32_t owedMs(std::uint8_t unit);
    // How many open requests of the device other than requestPdu the answer
    // could be the answer to.
    int othersFitting(std::uint8_t unit, ByteCursor requestPdu, ByteCursor replyPdu);
    // An answer to the pending request requestPdu came, taken or in doubt:
    // it closes a send of that request, or the oldest open request it fits.
    void noteAnswer(std::uint8_t unit, ByteCursor requestPdu, ByteCursor replyPdu, bool taken);
    // A reply that answers no pending request (transactionId: its MBAP
    // transaction id, or kNoTransactionId).
    Stray noteStray(std::uint8_t unit, ByteCursor replyPdu, int transactionId);

private:
    struct Sent
    {
        std::uint8_t unit;
        std::vector<std::uint8_t> pdu;
        ModbusExpectation request;
        int transactionId;
        std::int32_t plainMs;
        std::int32_t sentTick;
    };
    struct Lateness
    {
        std::uint8_t unit;
        std::int32_t slowestMs; // the longest answer seen lately
        std::int32_t lateTick;  // when it last answered late
    };
    struct Taken
    {
        std::uint8_t unit;
        std::vector<std::uint8_t> pdu;
        std::int32_t takenTick;
    };

    // Reads the clock once for the call, and forgets what is too old.
    void forgetExpired();
    std::int32_t ageMs(std::int32_t tick) const;
    bool inFlight(const Sent& sent) const;
    template <typename Which>
    std::int32_t longestInFlightMs(std::uint8_t unit, Which which);
    std::vector<Sent>::iterator oldestFitting(std::uint8_t unit, ByteCursor replyPdu);
    // Learns from an answer that came answerMs after a request whose plain
    // time-out was plainMs.
    void learn(std::uint8_t unit, std::int32_t answerMs, std::int32_t plainMs);
    void remember(const Sent& sent);
    Lateness* latenessOf(std::uint8_t unit);
    const Lateness* latenessOf(std::uint8_t unit) const;

    std::vector<Sent> m_open; // oldest first
    std::vector<Lateness> m_lateness;
    std::vector<Taken> m_taken; // oldest first
    std::int32_t m_nowTick = 0;  // in 0.1 ms ticks
};

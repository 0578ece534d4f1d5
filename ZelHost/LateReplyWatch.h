#pragma once
// What each device on a line was asked and has not answered, and how late
// each device answers.
//
// An answer is matched by what identifies it. On Modbus TCP the transaction
// id tells which request a reply answers: lateness there is never learnt and
// never lengthens a wait, and a late reply is filed for its own read. On a
// line whose replies carry no transaction id (Modbus RTU, the emulator) an
// answer names only its device and its shape:
// - the answer that comes while a request waits is that request's, unless
//   a given-up request (its wait over) could have sent it: a write's echo
//   that a given-up write of the same shape could have sent is confirmed by
//   reading the device back, and a read's answer that a given-up read of
//   other registers could have sent is not filed (the read failed);
// - a device's lateness is learnt only from answers that are surely the
//   request's they are put down to, and shrinks back while its answers come
//   in time;
// - a late answer is filed for the given-up read it answers when nothing
//   else could have been answered by it; otherwise what answers of that
//   shape were taken lately is read again.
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
    // After its wait a read's answer may still come this long; later ones
    // are taken for lost.
    static constexpr std::int32_t kLateHorizonMs = 6000;
    // A given-up write is remembered this long: an echo of its shape that
    // comes meanwhile may be its.
    static constexpr std::int32_t kWriteMemoryMs = 30000;
    // A device's lateness is kept this long after it last answered that
    // late; then each answer in time halves it.
    static constexpr std::int32_t kLatenessHoldMs = 60000;
    // How long a taken answer is remembered, so that it can be read again
    // should an answer show that it may have been another request's.
    static constexpr std::int32_t kTakenMemoryMs = 30000;
    static constexpr int kNoTransactionId = -1;

    enum class StrayFate
    {
        kFiled,       // the late answer of a given-up read: file it for that read
        kDropped,     // nothing to do with it
        kUnexplained, // an answer taken before may have been this one: read those again
    };
    struct Stray
    {
        StrayFate fate = StrayFate::kDropped;
        ModbusExpectation request;                       // kFiled: the request it answers
        bool sure = false; // it answers one request, whose it surely is
        // Named by its transaction id: how long its request was waited for,
        // the plain wait (nothing lengthens a wait there).
        std::int32_t waitedMs = 0;
        std::vector<std::vector<std::uint8_t>> suspects; // kUnexplained: requests whose taken answer may be wrong
    };

    void noteSent(std::uint8_t unit, ByteCursor pdu, int transactionId, std::int32_t plainTimeoutMs);
    // The time the device is given to answer a request whose plain time-out
    // is plainMs.
    std::int32_t replyTimeoutMs(std::uint8_t unit, std::int32_t plainMs) const;
    // The wait for the latest send of pdu is over without an answer.
    void noteGivenUp(std::uint8_t unit, ByteCursor pdu);
    // The answer that came for the latest send of requestPdu is taken.
    // True when it may be another request's: a write's echo (or refusal)
    // that a given-up write of the same shape could have sent, to be
    // confirmed by reading the device back; a read's answer that a given-up
    // read of other registers could have sent, not to be filed.
    bool noteAnswer(std::uint8_t unit, ByteCursor requestPdu, ByteCursor replyPdu);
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
        bool givenUp = false;
        // An answer of its shape is not surely its own: another request of
        // the device, sent before or after it, could be answered so.
        bool superseded = false;
    };
    struct Lateness
    {
        std::uint8_t unit;
        std::int32_t slowestMs; // the longest answer seen lately
        std::int32_t lateTick;  // when an answer last showed it
    };
    struct Taken
    {
        std::uint8_t unit;
        std::vector<std::uint8_t> pdu;
        std::int32_t sentTick;
        std::int32_t takenTick;
    };

    // Reads the clock once for the call, and forgets what is too old.
    void forgetExpired();
    std::int32_t ageMs(std::int32_t tick) const;
    bool isWrite(const Sent& sent) const;
    // Learns from an answer that came answerMs after a request whose plain
    // time-out was plainMs (RTU only).
    void learn(std::uint8_t unit, std::int32_t answerMs, std::int32_t plainMs);
    void remember(const Sent& sent);
    Lateness* latenessOf(std::uint8_t unit);
    const Lateness* latenessOf(std::uint8_t unit) const;

    std::vector<Sent> m_open; // oldest first
    std::vector<Lateness> m_lateness;
    std::vector<Taken> m_taken; // oldest first
    std::int32_t m_nowTick = 0;  // in 0.1 ms ticks
};

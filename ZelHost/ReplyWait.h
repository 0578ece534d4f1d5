#pragma once
#include <cstdint>
#include <vector>

// What came of one request and the wait for its answer.
struct Exchange
{
    enum Result
    {
        kAnswered,
        kNoAnswer, // sent, and no answer taken within the wait
        kNotSent,  // the transport took nothing
        kDeferred, // not sent: the device still owes an answer it could be taken for
        kStopped,  // the connection is stopping
    };

    Result result = kNotSent;
    std::vector<std::uint8_t> answer; // the answer's PDU
    std::int32_t answerMs = 0;        // from the first send to the answer

    bool answered() const { return result == kAnswered; }
};

// The receive wait for one pump of a wait that may last timeoutMs and has
// run for elapsedMs: what is left of it, at least 1 ms (0 would ask the
// transport for its own default, 150 ms on TCP, and so outlast the wait).
inline std::int32_t zelRemainingWaitMs(std::int32_t timeoutMs, std::int64_t elapsedMs)
{
    const std::int64_t left = static_cast<std::int64_t>(timeoutMs) - elapsedMs;
    return left < 1 ? 1 : static_cast<std::int32_t>(left);
}

#pragma once
#include <cstdint>

// The receive wait for one pump of a wait that may last timeoutMs and has
// run for elapsedMs: what is left of it, at least 1 ms (0 would ask the
// transport for its own default, 150 ms on TCP, and so outlast the wait).
inline std::int32_t zelRemainingWaitMs(std::int32_t timeoutMs, std::int64_t elapsedMs)
{
    const std::int64_t left = static_cast<std::int64_t>(timeoutMs) - elapsedMs;
    return left < 1 ? 1 : static_cast<std::int32_t>(left);
}

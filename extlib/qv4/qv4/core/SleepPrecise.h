#pragma once

namespace qv4 {

// Waits at least ms − 0.1 milliseconds, measured on the microsecond clock,
// in waits of 1 ms; returns at once for 0 or less.
void sleepPrecise(int ms);

}  // namespace qv4

#pragma once
#include <array>
#include <cstdint>

using SimLogRecord = std::array<std::uint8_t, 16>;

// One 16-byte event-log record as the device stores it: time word (a packed
// time when bit 0 of the flags is set, else the millisecond counter),
// sequence number, event code, flags, eight parameter bytes.
SimLogRecord makeSimLogRecord(std::uint32_t timeWord, std::uint16_t sequence, std::uint8_t code,
                              std::uint8_t flags, const std::array<std::uint8_t, 8>& params);

std::uint16_t simLogSequence(const SimLogRecord& record);

/*
 * Packs an event-log record into its 16 bytes and reads its sequence number back; both use
 * little-endian order, so simLogSequence returns the sequence that makeSimLogRecord stored.
 */
#include "tools/simulator/SimLogRecord.h"

SimLogRecord makeSimLogRecord(std::uint32_t timeWord, std::uint16_t sequence, std::uint8_t code,
                              std::uint8_t flags, const std::array<std::uint8_t, 8>& params)
{
    SimLogRecord r{};
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<std::uint8_t>(timeWord >> (8 * i));
    r[4] = static_cast<std::uint8_t>(sequence);
    r[5] = static_cast<std::uint8_t>(sequence >> 8);
    r[6] = code;
    r[7] = flags;
    for (int i = 0; i < 8; ++i)
        r[8 + i] = params[i];
    return r;
}

std::uint16_t simLogSequence(const SimLogRecord& record)
{
    // For example, sequence 0x1234 is stored as 0x34, 0x12 and rebuilt here.
    return static_cast<std::uint16_t>(record[4] | record[5] << 8);
}

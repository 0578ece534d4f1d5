#pragma once
// One record of a device's event log: the 16 bytes of one log page after its
// two leading bytes, the absolute time worked out for it and the key by
// which the event-log collector orders records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ZelHost/LittleEndian.h"

// How a record is shown.
enum LogRecordKind : int {
    kLogKindNone = -1,
    kLogKindTrace = 0,
    kLogKindNormal = 1,
    kLogKindOk = 2,
    kLogKindWarning = 3,
    kLogKindError = 4,
};

// Event codes that the collector itself looks at.
struct LogEventCode {
    static constexpr std::uint8_t kNoRtc = 20;       // ends the carrying of a time base
    static constexpr std::uint8_t kDeviceStart = 64; // parameter bytes hold the start date
    static constexpr std::uint8_t kClockSet = 65;    // the dates before it count from another clock
};

struct DeviceLogRecord {
    static constexpr std::size_t kSize = 16;
    // Bit 0 of the flags: the time word is a PackedTime, not the millisecond counter.
    static constexpr std::uint8_t kFlagPackedTime = 0x01;
    // Records made from device bytes are keyed sequence number x 16; the
    // event-log collector adds 65536 x 16 for every wrap of the 16-bit
    // sequence number.
    static constexpr std::int32_t kKeyStep = 16;

    std::array<std::uint8_t, kSize> m_bytes{};
    // Seconds of the local calendar time, as mktime gives them; 0 when unknown.
    std::int64_t m_absTime = 0;
    std::int32_t m_key = 0;

    // A record as the device sent it: key from the sequence number, absolute
    // time from its own contents (the start date of event 64, or a packed
    // time word), else unknown.
    static DeviceLogRecord fromDevice(const std::uint8_t* bytes);

    std::uint32_t timeWord() const { return readLe32(&m_bytes[0]); }
    std::uint16_t sequence() const { return readLe16(&m_bytes[4]); }
    std::uint8_t eventCode() const { return m_bytes[6]; }
    std::uint8_t flags() const { return m_bytes[7]; }
    // Time word, sequence number and event code in one number: records
    // that agree in these are the same event.
    std::uint64_t identity() const
    {
        return std::uint64_t{timeWord()} << 24 | std::uint64_t{sequence()} << 8 | eventCode();
    }
    // Parameter byte n (0..7), record byte 8 + n.
    std::uint8_t param(int n) const { return m_bytes[8 + n]; }
    // The little-endian uint16 at parameter bytes n, n + 1.
    std::uint16_t param16(int n) const { return readLe16(&m_bytes[8 + n]); }
    // The little-endian uint32 at parameter bytes n .. n + 3.
    std::uint32_t param32(int n) const { return readLe32(&m_bytes[8 + n]); }

    // LogRecordKind of the event code.
    int kind() const;
    // The event's description; empty for an unknown event code.
    std::wstring eventText() const;
    // "dd.mm.yyyy hh:mm:ss" of the absolute time in local time; empty when
    // the time is unknown or cannot be converted.
    std::wstring timeText() const;
};

// Seconds of a local calendar time (daylight saving flag 0) as mktime gives
// them; 0 when the fields do not make a time.
std::int64_t localCalendarSeconds(int year, int month, int day, int hour, int minute, int second);

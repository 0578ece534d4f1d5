// Device event-log records for the tests of the event-log collector.
#pragma once

#include <array>
#include <cstdint>

#include "ZelHost/DeviceLogRecord.h"
#include "ZelHost/LittleEndian.h"
#include "ZelHost/ZelLogCollector.h"

using LogParams = std::array<std::uint8_t, 8>;

inline std::array<std::uint8_t, 16> logRecordBytes(std::uint32_t timeWord, std::uint16_t sequence,
                                                   std::uint8_t code, std::uint8_t flags = 0,
                                                   const LogParams& params = {})
{
    std::array<std::uint8_t, 16> bytes{};
    writeLe32(&bytes[0], timeWord);
    writeLe16(&bytes[4], sequence);
    bytes[6] = code;
    bytes[7] = flags;
    for (std::size_t i = 0; i < params.size(); ++i)
        bytes[8 + i] = params[i];
    return bytes;
}

inline DeviceLogRecord logRecord(std::uint32_t timeWord, std::uint16_t sequence, std::uint8_t code,
                                 std::uint8_t flags = 0, const LogParams& params = {})
{
    return DeviceLogRecord::fromDevice(logRecordBytes(timeWord, sequence, code, flags, params).data());
}

// The collector's cache work, done at once, as the connection's thread does
// it (without the connection's lock).
inline void doCacheWork(ZelLogCollector& c)
{
    if (!c.hasCacheWork())
        return;
    const LogCacheWork work = c.takeCacheWork();
    c.finishCacheWork(work, doLogCacheWork(work));
}

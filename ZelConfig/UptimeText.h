#pragma once
#include <cstdint>
#include <string>

#include "ZelHost/ZelEndpoint.h"

// Input registers of a device's uptime: 112 status (bit 3: past the 32-bit
// millisecond count), 114 and 115 the milliseconds since its start (high word
// first); 101, of older firmware, units of 4096 ms (0xFFFF: more than that).
inline constexpr uint16_t kUptimeStatusRegister = 112;
inline constexpr uint16_t kUptimeRegisterCount = 4;
inline constexpr uint16_t kCoarseUptimeRegister = 101;

// The uptime from the cached readings of registers 112..115 when all four
// are there, else from register 101: "1д 2ч 05мин", "более 49 дней",
// "более 3 дней" or "неизвестно".
std::wstring uptimeText(const RegisterReadings& status, const RegisterReadings& coarse);
// "0ч 45мин", with the days in front from 24 hours on.
std::wstring uptimeMinutesText(uint32_t minutes);

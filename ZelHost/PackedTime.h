#pragma once
// The device's 32-bit date-time: bits 0-5 second, 6-11 minute, 12-16 hour,
// 17-21 day of month, 22-31 months since January 2020. 0 means "not set".
#include "qv4/core/FixedText.h"

#include <cstdint>

using PackedTime = std::uint32_t;

struct DeviceDateTime {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Fields are taken as they are; the year counts modulo 256 from 2000.
PackedTime packTime(const DeviceDateTime& time);
DeviceDateTime unpackTime(PackedTime value);

// The current local time, from the library's clock (qv4::nowLocalTime).
PackedTime packDeviceTime();

// "2024/03/05-14:07:09", or "n/a" for 0.
qv4::FixedText<20> formatPackedTime(PackedTime value);

#pragma once
// Device text string slots. String id N lives in holding registers from
// 5000 + N, byteSize / 2 registers: byte 0 the Dallas/Maxim CRC-8 of the
// rest, then the encoded text zero-padded, and the last byte always 0, so
// the text (marker byte included) takes at most byteSize - 2 bytes.
#include <cstdint>

struct DeviceStringSlot {
    bool exists = false;
    std::uint8_t byteSize = 0;
};

constexpr std::uint16_t kFirstStringRegister = 5000;

// The slot of a string id; exists is false for an id without one.
DeviceStringSlot deviceStringSlot(std::int32_t id);

#pragma once
// The device clock, holding registers 1..3: year - 2000, month, day, hour,
// minute, second, one plain binary byte each (not BCD).
#include "ZelHost/ByteBlock.h"

class RtcBlock : public ByteBlock<RtcBlock, 6> {
public:
    static constexpr std::uint16_t kRegister = 1;

    RtcBlock() = default;
    RtcBlock(std::uint8_t yearSince2000, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
             std::uint8_t minute, std::uint8_t second)
        : ByteBlock({yearSince2000, month, day, hour, minute, second})
    {
    }

    std::uint8_t yearSince2000() const { return u8<0>(); }
    std::uint8_t month() const { return u8<1>(); }
    std::uint8_t day() const { return u8<2>(); }
    std::uint8_t hour() const { return u8<3>(); }
    std::uint8_t minute() const { return u8<4>(); }
    std::uint8_t second() const { return u8<5>(); }

    // A clock that was never set reads month or day 0.
    bool isUsable() const { return month() != 0 && day() != 0; }
};

static_assert(sizeof(RtcBlock) == 6);

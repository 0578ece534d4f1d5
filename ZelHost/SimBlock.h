#pragma once
// The GSM unit's settings, holding registers from 4200.
#include "ZelHost/ByteBlock.h"
#include "ZelHost/DeviceModel.h"

// One SMS phone number inside a SimBlock.
class SimPhoneNumber : public ByteBlock<SimPhoneNumber, 16> {
public:
    static constexpr std::size_t kDialLength = 14;

    SimPhoneNumber() = default;
    explicit SimPhoneNumber(const Bytes& bytes) : ByteBlock(bytes) {}

    // Digits, '#', '*', '+'; up to 14, NUL-padded.
    std::string dial() const { return textAt<0, kDialLength>(); }
    // Stores the dial string and the flag the device keeps beside it: bit 1
    // of byte 14 is clear for a number that begins with '+', set otherwise.
    void setDial(std::string_view dial);
};

class SimBlock : public ByteBlock<SimBlock, 64> {
public:
    static constexpr std::uint16_t kRegister = 4200;
    static constexpr int kPhoneCount = 3;
    static constexpr std::size_t kFirstPhoneOffset = 14;

    SimBlock();

    // Four ASCII digits, or empty when not set (four zero bytes).
    std::string pin() const { return textAt<0, 4>(); }
    void setPin(std::string_view pin) { setTextAt<0, 4>(pin); }
    // Eight ASCII digits, or empty when not set.
    std::string puk() const { return textAt<4, 8>(); }
    void setPuk(std::string_view puk) { setTextAt<4, 8>(puk); }
    std::uint8_t smsDayLimit() const { return u8<12>(); }
    void setSmsDayLimit(std::uint8_t limit) { setU8<12>(limit); }
    std::uint8_t smsMinInterval() const { return u8<13>(); }
    void setSmsMinInterval(std::uint8_t interval) { setU8<13>(interval); }
    // index 0..2; an index outside gives an empty number and sets nothing.
    SimPhoneNumber phone(int index) const;
    void setPhone(int index, const SimPhoneNumber& number);

    // PIN all digits or all zero, and PUK all digits or all zero.
    bool isLoaded() const;
    static bool appliesTo(const DeviceModel& model);
};

static_assert(sizeof(SimPhoneNumber) == 16);
static_assert(sizeof(SimBlock) == 64);
static_assert(SimBlock::kFirstPhoneOffset + SimBlock::kPhoneCount * SimPhoneNumber::kSize + 2 == SimBlock::kSize);

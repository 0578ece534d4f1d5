#pragma once
// One user alarm rule (algorithm), holding registers from 3000 + i.
#include "ZelHost/ByteBlock.h"
#include "ZelHost/DeviceModel.h"

class AlgCfgBlock : public ByteBlock<AlgCfgBlock, 16> {
public:
    static constexpr std::uint16_t kFirstRegister = 3000;
    static constexpr std::uint8_t kPauseNotSet = 0xFF;
    static constexpr std::uint16_t kNoInput = 0xFFFF;
    static constexpr std::uint8_t kNoOutput = 0xFF;
    // Bits of the action byte above the action code.
    static constexpr std::uint8_t kActionCodeMask = 0x1F;
    static constexpr std::uint8_t kActionDisplay = 0x20;
    static constexpr std::uint8_t kActionUrgent = 0x40;
    static constexpr std::uint8_t kActionTransmit = 0x80;
    static constexpr std::uint8_t kActionNotSet = 0x1F; // the action byte of an unset rule

    AlgCfgBlock();

    std::uint8_t condition() const { return u8<0>(); }
    void setCondition(std::uint8_t code) { setU8<0>(code); }
    std::uint8_t pause() const { return u8<1>(); }
    void setPause(std::uint8_t pause) { setU8<1>(pause); }
    // Tenths of a second.
    std::uint16_t minOnTime() const { return le16<2>(); }
    void setMinOnTime(std::uint16_t tenths) { setLe16<2>(tenths); }
    std::uint16_t minOffTime() const { return le16<4>(); }
    void setMinOffTime(std::uint16_t tenths) { setLe16<4>(tenths); }
    // Register key of the watched input in the model catalogue.
    std::uint16_t inputKey() const { return le16<6>(); }
    void setInputKey(std::uint16_t key) { setLe16<6>(key); }
    // Raw threshold, range limit or time, by condition.
    std::uint16_t onValue() const { return le16<8>(); }
    void setOnValue(std::uint16_t value) { setLe16<8>(value); }
    std::uint16_t offValue() const { return le16<10>(); }
    void setOffValue(std::uint16_t value) { setLe16<10>(value); }
    std::uint8_t output() const { return u8<12>(); }
    void setOutput(std::uint8_t output) { setU8<12>(output); }
    std::uint8_t action() const { return u8<13>(); }
    void setAction(std::uint8_t action) { setU8<13>(action); }
    std::uint8_t actionCode() const { return action() & kActionCodeMask; }
    // Tenths of a second.
    std::uint16_t strobe() const { return le16<14>(); }
    void setStrobe(std::uint16_t tenths) { setLe16<14>(tenths); }

    // Algorithm index within the model's rules, an input set and an action
    // byte other than kActionNotSet.
    bool isLoaded(int index, const DeviceModel& model) const;

    // "[cond;r<key>;on:v=<on>,t=<minOn>;off:v=<off>,t=<minOff>;o<out>;a=<action>;<strobe>]",
    // every number in decimal; written to the traffic trace and logs.
    std::string traceText() const;
};

static_assert(sizeof(AlgCfgBlock) == 16);

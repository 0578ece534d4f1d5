#pragma once
// Input configuration: one block per input, and the approximation curves.
#include "ZelHost/ByteBlock.h"
#include "ZelHost/DeviceModel.h"

// Configuration of input i, holding registers from 2800 + i.
class InCfgBlock : public ByteBlock<InCfgBlock, 10> {
public:
    static constexpr std::uint16_t kFirstRegister = 2800;
    static constexpr std::size_t kNameLength = 8;
    static constexpr char kUnitNotConfigured = '?';

    InCfgBlock();

    // Narrow text in the ANSI code page, 8 bytes NUL-padded.
    std::string name() const { return textAt<0, kNameLength>(); }
    void setName(std::string_view name) { setTextAt<0, kNameLength>(name); }
    // The unit letter of the input's type.
    char unit() const { return static_cast<char>(u8<8>()); }
    void setUnit(char unit) { setU8<8>(static_cast<std::uint8_t>(unit)); }

    // Input index within the model's inputs and a configured unit.
    bool isLoaded(int index, const DeviceModel& model) const;
};

// Two curves of eight (x, y) points, holding registers from 3600.
class ApproxBlock : public ByteBlock<ApproxBlock, 64> {
public:
    static constexpr std::uint16_t kRegister = 3600;
    static constexpr int kPointCount = 16; // points 0-7 first curve, 8-15 second

    struct Point {
        std::uint16_t x = 0;
        std::uint16_t y = 0;
    };

    ApproxBlock();

    // index 0..15; an index outside gives (0, 0) and sets nothing.
    Point point(int index) const;
    void setPoint(int index, Point point);

    // Any byte other than 0xFF (an erased block reads all 0xFF).
    bool isLoaded() const;
};

static_assert(sizeof(InCfgBlock) == 10);
static_assert(sizeof(ApproxBlock) == 64);
static_assert(ApproxBlock::kPointCount * 4 == ApproxBlock::kSize);

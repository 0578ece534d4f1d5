/*
 * Sets the defaults and load checks for the input blocks. ApproxBlock stores its 16 points as 4
 * bytes each: x, then y, both little-endian 16-bit values.
 */
#include "ZelHost/InputBlocks.h"

InCfgBlock::InCfgBlock() : ByteBlock({0, 0, 0, 0, 0, 0, 0, 0, '%', 0xFF}) {}

bool InCfgBlock::isLoaded(int index, const DeviceModel& model) const
{
    // An index outside the model's inputs never counts as loaded, whatever the bytes hold. The
    // default unit is '%'.
    return index >= 0 && index < model.m_inputCount && unit() != kUnitNotConfigured;
}

ApproxBlock::ApproxBlock()
{
    static constexpr Point kDefaultCurves[kPointCount] = {
        {0, 0},   {51, 60},  {90, 101}, {103, 120}, {128, 150}, {168, 210}, {204, 270}, {504, 770},
        {200, 0}, {400, 10}, {500, 16}, {543, 24},  {624, 36},  {707, 50},  {768, 60},  {950, 78},
    };
    // The defaults go through setPoint, so they are stored in the same byte order as data read
    // from the device.
    for (int i = 0; i < kPointCount; ++i)
        setPoint(i, kDefaultCurves[i]);
}

ApproxBlock::Point ApproxBlock::point(int index) const
{
    if (index < 0 || index >= kPointCount)
        return {};
    // Point 9, for example, takes bytes 36..39, with x at 36-37 and y at 38-39.
    const std::uint8_t* p = m_bytes.data() + index * 4;
    return {readLe16(p), readLe16(p + 2)};
}

void ApproxBlock::setPoint(int index, Point point)
{
    if (index < 0 || index >= kPointCount)
        return;
    std::uint8_t* p = m_bytes.data() + index * 4;
    writeLe16(p, point.x);
    writeLe16(p + 2, point.y);
}

bool ApproxBlock::isLoaded() const
{
    for (std::uint8_t b : m_bytes) {
        if (b != 0xFF)
            return true;
    }
    return false;
}

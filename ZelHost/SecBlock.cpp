/*
 * Reads and writes protection flags and access levels as bit fields of two little-endian words in
 * the 12-byte security block, at bytes 6 and 8. Each setter clears its field's mask and ORs in the
 * pattern for the new value, so other bits of the word stay as they were.
 */
#include "ZelHost/SecBlock.h"

namespace {

constexpr std::uint16_t bit(int n)
{
    return static_cast<std::uint16_t>(1u << n);
}

constexpr std::uint16_t kTcpLevelMask = bit(8) | bit(9) | bit(10);
// Bits 8, 9, 10 of each TCP access level.
constexpr std::uint16_t kTcpLevelBits[] = {bit(8) | bit(9) | bit(10), bit(9) | bit(10), bit(9), 0};

constexpr std::uint16_t kHardwareLevelMask = bit(13) | bit(14);
// Bits 13, 14 of each hardware access level.
constexpr std::uint16_t kHardwareLevelBits[] = {bit(13) | bit(14), bit(13), 0};

} // namespace

// Reset protection on, hardware access level 1.
SecBlock::SecBlock() : ByteBlock({0, 0, 0, 0, 0x28, 0x00, 0, 0, 0x00, 0x30, 0, 0}) {}

bool SecBlock::isProtected(Guard guard) const
{
    switch (guard) {
    case Guard::Coils: return (le16<6>() & bit(0)) != 0;
    case Guard::Configuration: return (le16<6>() & bit(1)) != 0;
    case Guard::Clock: return (le16<6>() & bit(2)) != 0;
    // Byte 8 is the low byte, so the constructor's 00 30 reads as 0x3000, which sets bits 12 and
    // 13.
    case Guard::Reset: return (le16<8>() & bit(12)) != 0;
    }
    return false;
}

void SecBlock::setProtected(Guard guard, bool on)
{
    auto apply = [on](std::uint16_t word, std::uint16_t mask) {
        return static_cast<std::uint16_t>(on ? word | mask : word & ~mask);
    };
    switch (guard) {
    case Guard::Coils: setLe16<6>(apply(le16<6>(), bit(0))); break;
    case Guard::Configuration: setLe16<6>(apply(le16<6>(), bit(1))); break;
    case Guard::Clock: setLe16<6>(apply(le16<6>(), bit(2))); break;
    case Guard::Reset: setLe16<8>(apply(le16<8>(), bit(12))); break;
    }
}

int SecBlock::tcpAccessLevel() const
{
    std::uint16_t word = le16<6>();
    // Bit 8 decides alone: with it set the level is 0 whatever bits 9 and 10 hold, and bit 10
    // without bit 9 reads 3.
    if (word & bit(8))
        return 0;
    if (!(word & bit(9)))
        return 3;
    return (word & bit(10)) ? 1 : 2;
}

void SecBlock::setTcpAccessLevel(int level)
{
    if (level < 0 || level > 3)
        return;
    setLe16<6>(static_cast<std::uint16_t>((le16<6>() & ~kTcpLevelMask) | kTcpLevelBits[level]));
}

int SecBlock::hardwareAccessLevel() const
{
    std::uint16_t word = le16<8>();
    // Bit 14 decides alone here too: with it set the level is 0 whatever bit 13 holds.
    if (word & bit(14))
        return 0;
    return (word & bit(13)) ? 1 : 2;
}

void SecBlock::setHardwareAccessLevel(int level)
{
    if (level < 0 || level > 2)
        return;
    setLe16<8>(static_cast<std::uint16_t>((le16<8>() & ~kHardwareLevelMask) | kHardwareLevelBits[level]));
}

bool SecBlock::isLoaded() const
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (m_bytes[i] > 0x7E)
            return false;
    }
    return true;
}

bool SecBlock::appliesTo(const DeviceModel& model)
{
    return model.hasCapability(DeviceCapability::kSecurityBlock);
}

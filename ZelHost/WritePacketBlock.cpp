#include "ZelHost/WritePacketBlock.h"

#include <algorithm>

namespace {

// A block write: function 16, first register, register count, byte count,
// then the check word and the length word in front of the data.
constexpr std::uint8_t kWriteMultipleRegisters = 0x10;
constexpr std::size_t kRegisterOffset = 1;
constexpr std::size_t kLengthOffset = 8;
constexpr std::size_t kDataOffset = 10;

std::uint16_t bigEndianAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

} // namespace

bool blockOfWritePacket(const std::vector<std::uint8_t>& packet, std::uint16_t firstRegister, std::uint8_t* out,
                        std::size_t length)
{
    if (packet.size() < kDataOffset + length || packet[0] != kWriteMultipleRegisters
        || bigEndianAt(packet, kRegisterOffset) != firstRegister || bigEndianAt(packet, kLengthOffset) != length)
        return false;
    std::copy_n(packet.begin() + kDataOffset, length, out);
    return true;
}

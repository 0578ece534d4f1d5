#pragma once
// The function-16 packets that carry settings to a device: block writes with
// their check word, plain register writes, the clock write and device-memory
// writes. Every builder gives the PDU (function code first), or an empty
// vector when the data does not fit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZelHost/ByteCursor.h"
#include "ZelHost/RtcBlock.h"

using WritePacket = std::vector<std::uint8_t>;

// Register map of the writes (holding registers).
inline constexpr std::uint16_t kStringCommitRegister = 5399;
// Device memory m lives at holding register kDeviceMemoryRegister + m; the
// persistent part is m = 0x1000..0x1FFF.
inline constexpr std::uint16_t kDeviceMemoryRegister = 0x3000;
inline constexpr std::uint16_t kPersistMemoryBegin = 0x1000;
inline constexpr std::uint16_t kPersistMemoryEnd = 0x2000;

// The largest block the device takes in one block write.
inline constexpr std::size_t kMaxWriteBlockBytes = 80;
// The largest data of a plain register write.
inline constexpr std::size_t kMaxWriteRegistersBytes = 240;

// The device's check of a block: the shared seed XORed with each big-endian
// word of the data; a last odd byte is the high byte of a word.
std::uint16_t zelBlockCheckWord(const std::uint8_t* data, std::size_t length);

// A block write for the block's first register: the registers get
// [check word][length][data], both words big-endian, so that the device
// checks the block before it takes it. A block of odd length is padded with
// one zero byte (the check word counts it as the low byte of the last word).
// Empty above kMaxWriteBlockBytes.
WritePacket makeWriteBlockPacket(std::uint16_t firstRegister, const std::uint8_t* data, std::size_t length);

// A plain write of (length + 1) / 2 registers from reg, an odd length padded
// with one zero byte. Empty above kMaxWriteRegistersBytes.
WritePacket makeWriteRegistersPacket(std::uint16_t reg, const std::uint8_t* data, std::size_t length);
// One register, big-endian.
WritePacket makeWriteRegisterPacket(std::uint16_t reg, std::uint16_t value);

// The clock write: registers 1..4 get the six clock bytes (in the order of
// the clock block) and the XOR of their three big-endian words.
WritePacket makeWriteClockPacket(const RtcBlock& clock);

// A write of device memory at address (0x1000..0x1FFF) without check word.
// n_bytes must be even and below 120; a broken rule is reported and gives
// an empty packet.
WritePacket zelMakeWritePersistMemoryPacket(std::uint16_t address, const std::uint8_t* data, std::uint64_t n_bytes);

// What a function-16 packet of the block or string writers stores: its
// first register and the bytes from there. A string slot (from register
// 5000) is written plainly; every other register takes a block write, whose
// data stands behind the check word and the length word.
struct WrittenRegisters
{
    std::uint16_t firstRegister = 0;
    ByteCursor data; // null for a packet that is no such write
};
WrittenRegisters zelWrittenRegisters(ByteCursor pdu);

// What the device checks in the payload of a block write for reg: the check
// word and the length word in front of the expected bytes, the check word
// right for them, and a length that is the size of the block that reg names
// (reg at the block's start, except for the per-index input and rule
// blocks).
bool zelCheckWriteBlockPayload(std::uint16_t reg, ByteCursor payload, ByteCursor expected);

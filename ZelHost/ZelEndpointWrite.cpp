/*
 * Builds the function-16 request PDUs that write registers to a device, and parses them back.
 * Every builder starts from writeHeader, which writes the function code, first register, register
 * count and byte count, and then appends data padded to whole registers. Block writes also put a
 * check word and a length word in front of the data. zelWrittenRegisters and
 * zelCheckWriteBlockPayload run the other way: they take such a packet apart and test it against
 * the data that was meant to be sent and against the block table kBlockRules.
 */
#include "ZelHost/ZelEndpointWrite.h"

#include <algorithm>

#include "ZelHost/AlgCfgBlock.h"
#include "ZelHost/BlockCheck.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/InputBlocks.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/SimBlock.h"
#include "qv4/core/Assertions.h"

namespace {

constexpr std::uint8_t kWriteMultipleRegisters = 0x10;
// Check word and length word in front of a block's data.
constexpr std::size_t kBlockPrefixBytes = 4;
// Registers are grouped in blocks of this many; a block's first register is
// a multiple of it.
constexpr std::uint16_t kBlockSpacing = 200;

// Modbus registers are big-endian, so the high byte goes first.
void appendU16be(WritePacket& packet, std::uint16_t value)
{
    packet.push_back(static_cast<std::uint8_t>(value >> 8));
    packet.push_back(static_cast<std::uint8_t>(value));
}

// Function 16 header: register, register count, byte count.
WritePacket writeHeader(std::uint16_t reg, std::uint16_t registerCount)
{
    WritePacket packet;
    // The header is 6 bytes (code, two words, count byte), followed by two bytes per register.
    packet.reserve(6 + 2u * registerCount);
    packet.push_back(kWriteMultipleRegisters);
    appendU16be(packet, reg);
    appendU16be(packet, registerCount);
    // Callers keep this within one byte: at most 42 registers for a block write and 120 for a
    // plain write.
    packet.push_back(static_cast<std::uint8_t>(2u * registerCount));
    return packet;
}

// Odd data gets one zero byte so the byte count always covers whole registers.
void appendPadded(WritePacket& packet, const std::uint8_t* data, std::size_t length)
{
    packet.insert(packet.end(), data, data + length);
    if (length % 2 != 0)
        packet.push_back(0);
}

struct BlockRule
{
    std::uint16_t base;
    std::size_t length;
    bool anyOffset; // one block per index: inputs and alarm rules
};

// Each entry is looked up by its base register, so every base can appear only once.
constexpr BlockRule kBlockRules[] = {
    {HdrBlock::kRegister, HdrBlock::kSize, false},
    {GenBlock::kRegister, GenBlock::kSize, false},
    {TcpBlock::kRegister, TcpBlock::kSize, false},
    {HwareBlock::kRegister, HwareBlock::kSize, false},
    {InCfgBlock::kFirstRegister, InCfgBlock::kSize, true},
    {AlgCfgBlock::kFirstRegister, AlgCfgBlock::kSize, true},
    {ApproxBlock::kRegister, ApproxBlock::kSize, false},
    {FactBlock::kRegister, FactBlock::kSize, false},
    {SrvBlock::kRegister, SrvBlock::kSize, false},
    {SimBlock::kRegister, SimBlock::kSize, false},
};

bool lengthFitsRegister(std::uint16_t reg, std::uint16_t length)
{
    // Rounds down to the block's start, e.g. reg 1234 gives base 1200. The length must equal the
    // block's size, and reg must be the base itself unless the block allows any offset.
    const std::uint16_t base = static_cast<std::uint16_t>(reg / kBlockSpacing * kBlockSpacing);
    for (const BlockRule& rule : kBlockRules) {
        if (rule.base == base)
            return length == rule.length && (rule.anyOffset || reg == base);
    }
    return false;
}

} // namespace

std::uint16_t zelBlockCheckWord(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t check = zelBlockCheckSeed;
    for (std::size_t i = 0; i < length; i += 2) {
        // An odd trailing byte becomes the high byte of a word whose low byte is zero. The zero
        // pad added by appendPadded therefore leaves the check unchanged.
        const std::uint8_t low = i + 1 < length ? data[i + 1] : 0;
        // For {0x12,0x34,0x56} the words are 0x1234 and 0x5600, so the result is seed ^ 0x1234 ^
        // 0x5600.
        check ^= static_cast<std::uint16_t>(data[i] << 8 | low);
    }
    return check;
}

WritePacket makeWriteBlockPacket(std::uint16_t firstRegister, const std::uint8_t* data, std::size_t length)
{
    if (length > kMaxWriteBlockBytes)
        return {};
    // For length 5, the data needs 3 registers and the two prefix words need 2 more, giving 5
    // registers (10 bytes: 2 + 2 + 5 + 1 pad).
    const auto registerCount = static_cast<std::uint16_t>((length + 1) / 2 + kBlockPrefixBytes / 2);
    WritePacket packet = writeHeader(firstRegister, registerCount);
    appendU16be(packet, zelBlockCheckWord(data, length));
    appendU16be(packet, static_cast<std::uint16_t>(length));
    appendPadded(packet, data, length);
    return packet;
}

WritePacket makeWriteRegistersPacket(std::uint16_t reg, const std::uint8_t* data, std::size_t length)
{
    if (length > kMaxWriteRegistersBytes)
        return {};
    WritePacket packet = writeHeader(reg, static_cast<std::uint16_t>((length + 1) / 2));
    appendPadded(packet, data, length);
    return packet;
}

WritePacket makeWriteRegisterPacket(std::uint16_t reg, std::uint16_t value)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return makeWriteRegistersPacket(reg, bytes, sizeof bytes);
}

WritePacket makeWriteClockPacket(const RtcBlock& clock)
{
    const std::uint8_t* c = clock.data();
    // Four registers give 8 bytes: the clock bytes followed by two check bytes.
    WritePacket packet = writeHeader(RtcBlock::kRegister, 4);
    packet.insert(packet.end(), c, c + RtcBlock::kSize);
    // The XOR of the three big-endian words, without a seed.
    packet.push_back(static_cast<std::uint8_t>(c[0] ^ c[2] ^ c[4]));
    packet.push_back(static_cast<std::uint8_t>(c[1] ^ c[3] ^ c[5]));
    return packet;
}

WritePacket zelMakeWritePersistMemoryPacket(std::uint16_t address, const std::uint8_t* data, std::uint64_t n_bytes)
{
    if (address < kPersistMemoryBegin || address >= kPersistMemoryEnd)
        return {};
    if (!QV4_ASSERT((n_bytes & 1) == 0))
        return {};
    if (!QV4_CHECK_LT(n_bytes, 120u))
        return {};
    WritePacket packet;
    packet.push_back(kWriteMultipleRegisters);
    // Only the high byte is offset, because the low byte of kDeviceMemoryRegister is zero. For
    // example, address 0x1234 is written as register 0x4234.
    packet.push_back(static_cast<std::uint8_t>((address >> 8) + (kDeviceMemoryRegister >> 8)));
    packet.push_back(static_cast<std::uint8_t>(address & 0xFF));
    packet.push_back(0);
    // The byte count is below 120, so the register count fits in 7 bits and the byte count fits in
    // one byte.
    packet.push_back(static_cast<std::uint8_t>((n_bytes / 2) & 0x7F));
    packet.push_back(static_cast<std::uint8_t>(n_bytes & 0xFF));
    packet.insert(packet.end(), data, data + n_bytes);
    return packet;
}

bool zelCheckWriteBlockPayload(std::uint16_t reg, ByteCursor payload, ByteCursor expected)
{
    std::uint16_t check = 0;
    std::uint16_t length = 0;
    // The check word and the length word must be read before the data; each read moves the cursor
    // forward.
    if (payload.size() < kBlockPrefixBytes || !payload.readU16be(check) || !payload.readU16be(length))
        return false;
    const std::size_t size = payload.size();
    // What follows the prefix must match the expected bytes exactly, byte for byte.
    if (size != expected.size() || !std::equal(payload.cur, payload.end, expected.cur))
        return false;
    // The data as sent is padded to an even size, and its check word must match the one in the
    // prefix.
    if (size % 2 != 0 || zelBlockCheckWord(payload.cur, size) != check)
        return false;
    return lengthFitsRegister(reg, length);
}

WrittenRegisters zelWrittenRegisters(ByteCursor pdu)
{
    constexpr std::uint16_t kStringRegisterEnd = kStringCommitRegister;
    WrittenRegisters written;
    std::uint16_t registerCount = 0;
    if (!pdu.expect(kWriteMultipleRegisters) || !pdu.readU16be(written.firstRegister)
        || !pdu.readU16be(registerCount) || pdu.atEnd())
        return {};
    // For a string slot this header byte count is the data length. Other registers replace it
    // below with the length word that follows the check word.
    std::uint16_t length = pdu.readU8();
    const bool stringSlot = written.firstRegister >= kFirstStringRegister && written.firstRegister < kStringRegisterEnd;
    if (!stringSlot) {
        std::uint16_t check = 0;
        if (!pdu.readU16be(check) || !pdu.readU16be(length))
            return {};
    }
    // A packet shorter than the length it declares yields an empty result.
    if (pdu.size() < length)
        return {};
    written.data = ByteCursor(pdu.cur, length);
    return written;
}

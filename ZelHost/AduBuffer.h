#pragma once
#include <cstddef>
#include <cstdint>

#include "ZelHost/ByteCursor.h"
#include "ZelHost/ModbusLimits.h"

// The application data unit being built, one contiguous array in which every
// framing is a sub-range:
//   0-1 MBAP transaction id, 2-3 protocol id (0), 4-5 length (PDU + 1), all
//   big-endian; 6 unit id (also the RTU address byte); 7.. the PDU, followed
//   by the RTU CRC when one is finished.
// The PDU never grows past 253 bytes, so the CRC always fits behind it.
class AduBuffer
{
public:
    static constexpr std::size_t kUnitOffset = 6;
    static constexpr std::size_t kPduOffset = kMbapHeaderSize;
    static constexpr std::size_t kSize = kPduOffset + 255;

    // Starts a new PDU with its function code.
    void begin(std::uint8_t function);
    // Replaces the PDU with a copy of pdu; false (buffer unchanged) when it is
    // longer than 253 bytes.
    bool setPdu(ByteCursor pdu);

    // PDU writers: a byte only while the PDU is below 253 bytes, a word only
    // while it is below 252; false when nothing was written.
    bool appendU8(std::uint8_t value);
    bool appendU16be(std::uint16_t value);
    // Byte count (count + 7) / 8, then the values packed eight to a byte,
    // least significant bit first. False (PDU unchanged) when it would not fit.
    bool appendBits(std::uint16_t count, const bool* values);
    // Byte count 2 * count (low 8 bits), then the values big-endian. False
    // (PDU unchanged) when it would not fit.
    bool appendRegisters(std::uint16_t count, const std::uint16_t* values);

    // Puts the unit in front of the PDU and the CRC-16 of unit and PDU behind
    // it (low byte first); the PDU length is unchanged. Returns unit .. CRC.
    ByteCursor finishRtu(std::uint8_t unit);
    // Fills the MBAP header; returns header .. PDU end.
    ByteCursor finishTcp(std::uint16_t transactionId, std::uint8_t unit);
    ByteCursor rtuFrame() const;
    ByteCursor tcpFrame() const;
    ByteCursor pdu() const { return ByteCursor(m_bytes + kPduOffset, m_pduLength); }
    std::size_t pduLength() const { return m_pduLength; }

private:
    std::uint8_t m_bytes[kSize] = {};
    std::uint8_t m_pduLength = 0;
};

/*
 * Builds one Modbus request in a fixed buffer laid out for both transports: the PDU sits at
 * kPduOffset after the unit byte, with the TCP header before it and the RTU CRC after it. begin or
 * setPdu starts the PDU, the append methods grow it, and finishRtu or finishTcp fills in the
 * framing and returns the frame. rtuFrame and tcpFrame give the frame's bytes, whose framing is
 * filled only by the matching finish call.
 */
#include "ZelHost/AduBuffer.h"

#include <cstring>

#include "ZelHost/ModbusCrc.h"

void AduBuffer::begin(std::uint8_t function)
{
    m_bytes[kPduOffset] = function;
    m_pduLength = 1;
}

bool AduBuffer::setPdu(ByteCursor pdu)
{
    // A PDU longer than kModbusMaxPdu is refused, and the buffer is left unchanged.
    if (pdu.size() > kModbusMaxPdu)
        return false;
    std::memcpy(m_bytes + kPduOffset, pdu.cur, pdu.size());
    m_pduLength = static_cast<std::uint8_t>(pdu.size());
    return true;
}

bool AduBuffer::appendU8(std::uint8_t value)
{
    // Each append checks its whole size first, so a refused append leaves the PDU as it was.
    if (m_pduLength >= kModbusMaxPdu)
        return false;
    m_bytes[kPduOffset + m_pduLength++] = value;
    return true;
}

bool AduBuffer::appendU16be(std::uint16_t value)
{
    if (m_pduLength + 2u > kModbusMaxPdu)
        return false;
    m_bytes[kPduOffset + m_pduLength++] = static_cast<std::uint8_t>(value >> 8);
    m_bytes[kPduOffset + m_pduLength++] = static_cast<std::uint8_t>(value);
    return true;
}

bool AduBuffer::appendBits(std::uint16_t count, const bool* values)
{
    // Coils are packed eight per byte, lowest bit first: 10 values take (10+7)/8 = 2 bytes, and
    // the second byte holds values 8 and 9 in its bits 0 and 1.
    const std::size_t byteCount = (count + 7u) / 8u;
    if (m_pduLength + 1 + byteCount > kModbusMaxPdu)
        return false;
    // The room for the count byte and all the data was checked above, so these appends cannot
    // fail.
    appendU8(static_cast<std::uint8_t>(byteCount));
    for (std::size_t i = 0; i < byteCount; ++i) {
        std::uint8_t packed = 0;
        for (std::size_t bit = 0; bit < 8 && i * 8 + bit < count; ++bit)
            packed |= static_cast<std::uint8_t>(values[i * 8 + bit] ? 1u << bit : 0u);
        appendU8(packed);
    }
    return true;
}

bool AduBuffer::appendRegisters(std::uint16_t count, const std::uint16_t* values)
{
    // The count byte and all 2*count data bytes are checked up front: for example, 3 registers add
    // 1 + 6 = 7 bytes.
    if (m_pduLength + 1 + 2u * count > kModbusMaxPdu)
        return false;
    appendU8(static_cast<std::uint8_t>(2 * count));
    for (std::size_t i = 0; i < count; ++i)
        appendU16be(values[i]);
    return true;
}

ByteCursor AduBuffer::finishRtu(std::uint8_t unit)
{
    m_bytes[kUnitOffset] = unit;
    std::uint8_t* crcAt = m_bytes + kPduOffset + m_pduLength;
    // The CRC covers the unit byte and the PDU, and it is stored low byte first, directly after
    // the PDU.
    const std::uint16_t crc = modbusCrc16(ByteCursor(m_bytes + kUnitOffset, crcAt));
    crcAt[0] = static_cast<std::uint8_t>(crc);
    crcAt[1] = static_cast<std::uint8_t>(crc >> 8);
    return rtuFrame();
}

ByteCursor AduBuffer::finishTcp(std::uint16_t transactionId, std::uint8_t unit)
{
    // The TCP length counts the unit byte with the PDU, so a 5-byte PDU gives 6; bytes 2..3 are
    // written as 0.
    const unsigned length = m_pduLength + 1u;
    m_bytes[0] = static_cast<std::uint8_t>(transactionId >> 8);
    m_bytes[1] = static_cast<std::uint8_t>(transactionId);
    m_bytes[2] = 0;
    m_bytes[3] = 0;
    m_bytes[4] = static_cast<std::uint8_t>(length >> 8);
    m_bytes[5] = static_cast<std::uint8_t>(length);
    m_bytes[kUnitOffset] = unit;
    return tcpFrame();
}

ByteCursor AduBuffer::rtuFrame() const
{
    // The RTU frame runs from the unit byte through the two CRC bytes.
    return ByteCursor(m_bytes + kUnitOffset, 1 + m_pduLength + kRtuCrcSize);
}

ByteCursor AduBuffer::tcpFrame() const
{
    return ByteCursor(m_bytes, kPduOffset + m_pduLength);
}

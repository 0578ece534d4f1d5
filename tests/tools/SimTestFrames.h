/*
 * Builds Modbus RTU request and reply frames, and the function-3 and function-16 PDUs, as plain
 * byte vectors for the simulator tests to send and compare. rtuReply only forwards to rtuRequest,
 * since both frames are the unit byte, the PDU and the CRC.
 */
#pragma once
// Request frames and reply checks shared by the simulator's tests.
#include <cstdint>
#include <vector>

#include "ZelHost/ModbusCrc.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes withRtuCrc(Bytes frame)
{
    const std::uint16_t crc = modbusCrc16(ByteCursor(frame.data(), frame.size()));
    // The CRC is appended low byte first, which is the order RTU frames carry it in.
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

inline Bytes rtuRequest(std::uint8_t unit, const Bytes& pdu)
{
    Bytes frame = {unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return withRtuCrc(frame);
}

inline Bytes readHoldingPdu(std::uint16_t start, std::uint16_t count)
{
    return {3, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

// Function-16 block write: check word, length word, data.
inline Bytes blockWritePdu(std::uint16_t reg, std::uint16_t check, const Bytes& data)
{
    // The register count is the data words, rounded up, plus the check word and the length word.
    // For example, six data bytes give 3 + 2 = 5.
    const auto count = static_cast<std::uint16_t>((data.size() + 1) / 2 + 2);
    // The high byte of the register count and of the length word is always written as 0, and the
    // byte count is twice the register count.
    Bytes pdu = {0x10, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), 0,
                 static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(2 * count),
                 static_cast<std::uint8_t>(check >> 8), static_cast<std::uint8_t>(check), 0,
                 static_cast<std::uint8_t>(data.size())};
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

// The RTU reply frame carrying pdu from unit.
inline Bytes rtuReply(std::uint8_t unit, const Bytes& pdu)
{
    return rtuRequest(unit, pdu);
}

// Function-3 reply PDU holding data.
inline Bytes readReplyPdu(const Bytes& data)
{
    Bytes pdu = {3, static_cast<std::uint8_t>(data.size())};
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

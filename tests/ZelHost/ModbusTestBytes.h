// Byte helpers for the Modbus tests: hexadecimal text to bytes and back, and
// RTU and MBAP framing written independently of the code under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ZelHost/ByteCursor.h"

namespace modbustest {

using Bytes = std::vector<std::uint8_t>;

// "01 03 0A" -> {0x01, 0x03, 0x0A}; blanks are ignored.
inline Bytes hexBytes(const std::string& text)
{
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    // Digits are taken in pairs, and an odd digit left at the end is dropped: "01 03 0A" becomes
    // "01030A" and then three bytes. A pair that starts with a character that is not a hex digit
    // makes std::stoul throw, while a pair like "0G" parses as 0.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string hexText(const std::uint8_t* p, std::size_t n)
{
    std::string out;
    // Room for a blank, two hex digits and the terminating zero; a byte never needs more than two
    // digits.
    char part[4];
    for (std::size_t i = 0; i < n; ++i) {
        // A blank goes before every byte except the first, so zero bytes give an empty string and
        // {0x01, 0x0A} gives "01 0A".
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", p[i]);
        out += part;
    }
    return out;
}

inline std::string hexText(ByteCursor range)
{
    // Prints the size() bytes starting at the cursor's current position.
    return hexText(range.cur, range.size());
}

inline std::string hexText(const Bytes& bytes)
{
    return hexText(bytes.data(), bytes.size());
}

inline ByteCursor range(const Bytes& bytes)
{
    return ByteCursor(bytes.data(), bytes.size());
}

// Bit-by-bit CRC-16/MODBUS, the reference for the table-driven one.
inline std::uint16_t referenceCrc(const std::uint8_t* p, std::size_t n)
{
    // Starts from 0xFFFF and XORs each byte into the low bits. It then shifts right eight times,
    // XORing the reflected polynomial 0xA001 whenever the bit shifted out is 1.
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    // Starting from 0xFFFF and only shifting right keeps crc within 16 bits, so the cast loses
    // nothing.
    return static_cast<std::uint16_t>(crc);
}

// Address and PDU with the CRC appended, low byte first.
inline Bytes rtuFrame(std::uint8_t unit, const Bytes& pdu)
{
    // The unit address goes first, so the CRC covers it as well as the PDU.
    Bytes frame{unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    const std::uint16_t crc = referenceCrc(frame.data(), frame.size());
    // Low byte first: a CRC of 0x1234 appends 34 then 12.
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

inline Bytes rtuFrame(std::uint8_t unit, const std::string& pduHex)
{
    return rtuFrame(unit, hexBytes(pduHex));
}

inline Bytes tcpFrame(std::uint16_t transactionId, std::uint8_t unit, const Bytes& pdu)
{
    // The MBAP length counts the unit byte plus the PDU: a 5-byte PDU gives 6, written as 00 06.
    const std::size_t length = pdu.size() + 1;
    // Transaction id high byte first, a zero protocol identifier, the length high byte first, then
    // the unit.
    Bytes frame{static_cast<std::uint8_t>(transactionId >> 8), static_cast<std::uint8_t>(transactionId), 0, 0,
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

inline Bytes tcpFrame(std::uint16_t transactionId, std::uint8_t unit, const std::string& pduHex)
{
    return tcpFrame(transactionId, unit, hexBytes(pduHex));
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    // Parts are joined in argument order, so a test can lay several frames end to end as one byte
    // stream.
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace modbustest

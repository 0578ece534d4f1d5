#pragma once
#include <cstddef>
#include <cstdint>

// Sizes and ranges of the Modbus protocol.
// Sources: MODBUS Application Protocol Specification V1.1b3 (section 4.1:
// PDU size; section 7: exception codes), MODBUS over Serial Line V1.02
// (section 2.2: addresses 1..247, 0 is broadcast; section 2.5.1: RTU frame
// of at most 256 bytes) and MODBUS Messaging on TCP/IP Implementation Guide
// V1.0b (section 3.1.3: the 7-byte MBAP header, protocol id 0).

// Largest PDU the request builders write: 253 bytes as on a serial line, so
// that address and CRC always fit behind it.
inline constexpr std::size_t kModbusMaxPdu = 253;
inline constexpr std::size_t kMbapHeaderSize = 7;
inline constexpr std::size_t kRtuCrcSize = 2;
// MBAP length field: unit byte plus a PDU of 1 to 253 bytes.
inline constexpr std::uint16_t kMbapMinLength = 2;
inline constexpr std::uint16_t kMbapMaxLength = kModbusMaxPdu + 1;
inline constexpr std::uint8_t kRtuMinAddress = 1;
inline constexpr std::uint8_t kRtuMaxAddress = 247;
inline constexpr std::uint8_t kExceptionFlag = 0x80;
inline constexpr std::uint8_t kMinExceptionCode = 1;
inline constexpr std::uint8_t kMaxExceptionCode = 11;
// Receive buffer of a transport: the MBAP header and a 255-byte PDU area,
// enough for the longest RTU reply (a byte count of 255) with address and CRC.
inline constexpr std::size_t kRxBufferSize = 262;

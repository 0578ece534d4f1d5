#pragma once
#include <cstdint>

// How a PDU is framed on the wire.
enum class ModbusMode : std::uint32_t
{
    Pdu = 0, // bare PDU, no address and no check
    Rtu = 1, // unit address, PDU, CRC-16 low byte first
    Tcp = 2, // 7-byte MBAP header, PDU
};

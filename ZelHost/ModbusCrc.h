#pragma once
#include <cstdint>

#include "ZelHost/ByteCursor.h"

// CRC-16 of Modbus RTU (reflected polynomial 0xA001, initial value 0xFFFF,
// no final inversion). On the wire the low byte goes first.
std::uint16_t modbusCrc16(ByteCursor bytes);

#pragma once
#include <cstdint>

// Switches an output of the device with that endpoint id: the command goes
// to the front of its connection's queue, ahead of everything waiting.
// False when no connection holds the endpoint (or it is stopping).
bool setCoil(std::int32_t endpointId, std::uint16_t coil, std::uint8_t value);

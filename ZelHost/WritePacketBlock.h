#pragma once
// What a block write carries, read back from the packet: the settings that
// a save command gives the device, whatever the device image holds by the
// time the command runs.
#include <cstddef>
#include <cstdint>
#include <vector>

// Copies the data of a block write (makeWriteBlockPacket) for firstRegister
// into out; false, and out untouched, when the packet is no block write of
// that register or carries other than length bytes.
bool blockOfWritePacket(const std::vector<std::uint8_t>& packet, std::uint16_t firstRegister, std::uint8_t* out,
                        std::size_t length);

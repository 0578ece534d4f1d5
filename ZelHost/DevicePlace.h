#pragma once
// Where a device answers: a connection's peer (a serial line at its speed, a
// network address) and the device's Modbus address there. A device given new
// connection settings answers elsewhere once it restarted with them; these
// are the places it then answers at, as the settings it took name them.
#include <cstdint>
#include <string>

#include "ZelHost/ByteCursor.h"
#include "ZelHost/PeerDescriptor.h"

class FactBlock;
class TcpBlock;

// The Modbus addresses a device can be given.
inline constexpr std::uint8_t kMinDeviceAddress = 1;
inline constexpr std::uint8_t kMaxDeviceAddress = 250;

struct DevicePlace
{
    PeerDescriptor peer;
    std::uint8_t address = 0;

    friend bool operator==(const DevicePlace&, const DevicePlace&) = default;
};

// The place of a device at from once it took the write packet: a general
// block gives its Modbus address and, on a serial line, its speed; a network
// block written over the network gives the network address it names, when
// it differs from the device's own (current, as read from it; null when
// not read). Any other packet leaves the place as it is.
DevicePlace placeAfterWrite(const DevicePlace& from, ByteCursor packet, const TcpBlock* current);

// The place of a device at from once it went back to the connection
// settings of its factory block (as read from it).
DevicePlace placeAfterFactoryReset(const DevicePlace& from, const FactBlock& factory);

// True for a write packet whose block the device restarts with: its
// general, network or servers block. It may then answer elsewhere.
bool restartsDevice(ByteCursor packet);

// The line speed of a device speed code, in bit/s.
std::int32_t deviceLineSpeed(std::uint8_t baudCode);

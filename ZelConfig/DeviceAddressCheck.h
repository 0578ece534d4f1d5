#pragma once
// One entry per device address: a save that would give a device the address
// of another entry (two devices would then answer at one address, and the
// program would take them for one) is refused before anything is written.
// Each check gives the reason to show, naming the other device; empty when
// the address is free.
#include <cstdint>
#include <string>

class ZelConnection;

// The Modbus address on the device's own connection.
std::wstring modbusAddressTakenText(const ZelConnection& connection, std::uint8_t address, std::int32_t endpointId);

// The device's Modbus address on the connection to its new network address
// host:port, when one is open. An entry there of the same device (the same
// serial number read at both) is no other device.
std::wstring networkAddressTakenText(const std::string& host, std::int32_t port, std::uint8_t address,
                                     std::int32_t endpointId);

// A reset of the device to its factory connection settings (to all its
// factory settings when full), as its factory block read from it names
// them: its factory Modbus address on its own connection and, for a full
// reset of a device with a network unit, on the connection to its factory
// network address (at the factory port, 502). Empty also while the factory
// block is not read.
std::wstring factoryPlaceTakenText(const ZelConnection& connection, std::int32_t endpointId, bool full);

#pragma once
// Device entries that the user interface gives a connection itself, ahead of
// any scan: listed at once (so the configuration written next holds them),
// read once the connection reaches them.
#include <cstdint>

class ZelConnection;

// The entry at address, added when the connection has none; its endpoint id.
std::int32_t addDeviceEntry(ZelConnection& connection, std::uint8_t address);
// Every device address of from gets an entry on to.
void copyDeviceEntries(const ZelConnection& from, ZelConnection& to);

#pragma once
// Device entries that the user interface gives a connection itself, ahead of
// any scan: listed at once (so the configuration written next holds them),
// read once the connection reaches them; and those the user removes, which
// end at once.
#include <cstdint>

class ZelConnection;

// The entry at address, added when the connection has none; its endpoint id.
std::int32_t addDeviceEntry(ZelConnection& connection, std::uint8_t address);
// Every device address of from gets an entry on to.
void copyDeviceEntries(const ZelConnection& from, ZelConnection& to);
// The entry at address ends now, not in the queue's order: the saves for the
// device still queued are not sent, and a restart of the device under way
// brings no entry back.
void removeDeviceEntry(ZelConnection& connection, std::uint8_t address);

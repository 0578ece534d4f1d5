#pragma once
// The access levels of the security block in the words that every page uses
// for them. A level counts the protection bits that are clear: the lowest
// level, all its bits set, allows nothing (as every other protection bit of
// the block, a set bit protects).
#include <string>

// Modbus TCP, levels 0..3 (bits 8-10 of the protection word); empty for any
// other level.
std::wstring tcpAccessText(int level);
// While the switch locks the device, levels 0..2 (bits 13-14 of the second
// protection word); empty for any other level.
std::wstring hardwareAccessText(int level);

inline constexpr int kMaxTcpAccessLevel = 3;
inline constexpr int kMaxHardwareAccessLevel = 2;

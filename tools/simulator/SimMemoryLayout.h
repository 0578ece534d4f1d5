#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "tools/simulator/SimDeviceSpec.h"
#include "tools/simulator/SimModel.h"

// Where things live in a controller's holding registers.
namespace SimReg {
inline constexpr std::uint16_t Clock = 1;       // 3 registers; a write adds a check word (4 registers)
inline constexpr std::uint16_t UserCounters = 501;
inline constexpr std::uint16_t UserCounterCount = 16;
inline constexpr std::uint16_t Security = 1800;
inline constexpr std::uint16_t Header = 2000;
inline constexpr std::uint16_t General = 2200;
inline constexpr std::uint16_t Ethernet = 2400;
inline constexpr std::uint16_t Hardware = 2600;
inline constexpr std::uint16_t Inputs = 2800;     // + input index
inline constexpr std::uint16_t Algorithms = 3000; // + rule index
inline constexpr std::uint16_t Approximation = 3600;
inline constexpr std::uint16_t Factory = 3800;
inline constexpr std::uint16_t Servers = 4000;
inline constexpr std::uint16_t Sim = 4200;
inline constexpr std::uint16_t ResetCommand = 4800;
inline constexpr std::uint16_t Strings = 5000; // + string id
inline constexpr std::uint16_t StringCommit = 5399;
inline constexpr std::uint16_t LogPages = 8000; // + page
inline constexpr std::uint16_t LogPageCount = 400;
inline constexpr std::uint16_t Memory = 0x3000; // + memory address
// Memory addresses a write may change (the persistent part).
inline constexpr std::uint16_t PersistentMemoryBegin = 0x1000;
inline constexpr std::uint16_t PersistentMemoryEnd = 0x2000;
} // namespace SimReg

// The configuration blocks the model has, by first register, with the
// simulator's default bytes or those the description gives.
std::map<std::uint16_t, std::vector<std::uint8_t>> simInitialBlocks(const SimDeviceSpec& spec, const SimModel& model);

// Byte size of device string slot id on the model; 0 when it has none.
int simStringSlotSize(int id, const SimModel& model);

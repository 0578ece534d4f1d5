#pragma once
// The devices a configuration saver adds, one before each save, shared with
// the tests that check that none of them was lost.
#include <cstdint>

constexpr int kSaverConnections = 4;
// Devices 1 and 2 are there from the start; the added ones follow from 3.
constexpr int kSaverFirstAdded = 3;
constexpr int kSaverLastAdded = 247;

struct SaverDevice {
    int connection = 0;        // index among the saver's connections
    std::uint8_t address = 0;  // 0 once every connection is full
};

// The device added before the save with this index (0 for the first save).
inline SaverDevice deviceOfSave(int index)
{
    const int address = kSaverFirstAdded + index / kSaverConnections;
    if (address > kSaverLastAdded)
        return {};
    return {index % kSaverConnections, static_cast<std::uint8_t>(address)};
}

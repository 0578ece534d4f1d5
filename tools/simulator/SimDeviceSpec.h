#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The small description a simulated device is set up from. Everything not
// given here gets the simulator's own default bytes.
struct SimDeviceSpec
{
    std::uint8_t address = 1; // Modbus address; also written into the general block
    std::uint8_t type = 'i';  // model code (see SimModel)
    std::uint8_t variant = 'C';
    std::uint32_t serial = 0;
    std::string name;            // header name: narrow (code page 1251) bytes, at most 16
    std::uint32_t uploaded = 0;  // header upload date, a packed time; 0 = not set
    std::array<std::uint8_t, 6> clock = {24, 1, 1, 0, 0, 0}; // year - 2000, month, day, hour, minute, second
    std::uint32_t uptimeMs = 0;  // how long the device has been running when it joins the bus
    // Whole blocks by first register (1800, 2000, 2200, ... 4200), replacing
    // the defaults. A header given here replaces the one built from the
    // fields above.
    std::map<std::uint16_t, std::vector<std::uint8_t>> blocks;
    // Device strings by id: the encoded text (marker byte included) without
    // the check byte; the simulator pads the slot and adds the CRC-8.
    std::map<int, std::vector<std::uint8_t>> strings;
    // String slots the model has but this firmware lacks: reads and writes of
    // them are refused (illegal address).
    std::set<int> missingStrings;
    std::vector<std::array<std::uint8_t, 16>> log; // event-log records, oldest first
    std::map<std::uint16_t, std::uint16_t> inputRegisters; // values of existing input registers
    std::map<std::uint16_t, bool> coils;                   // values of existing coils
    std::vector<std::uint8_t> memory; // device memory from address 0; empty: 8 KiB of zeros
    std::uint16_t memoryReadLimit = 80; // longest memory read in bytes; longer ones are refused with code 3
};

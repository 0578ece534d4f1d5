#pragma once
#include <cstdint>

// What the simulator needs to know about a controller model: which blocks,
// registers and coils exist. Kept apart from the product's catalogue so that
// a mistake there cannot hide itself in the tests.
struct SimModel
{
    std::uint8_t type = 0;    // model code: type letter
    std::uint8_t variant = 0; // model code: variant letter, 0 when none
    std::uint8_t inputCount = 0;     // input blocks 2800 + i
    std::uint8_t algorithmCount = 0; // alarm-rule blocks 3000 + i
    std::uint8_t coilCount = 0;      // coils from 701
    // Input-register windows, each starting with its tag word; the count
    // includes the tag word.
    std::uint8_t allInputsCount = 0;    // from 1, inputs and temperatures at once
    std::uint8_t inputsCount = 0;       // from 1
    std::uint8_t temperaturesCount = 0; // from 15
    std::uint8_t triggerStatesCount = 0; // from 121
    std::uint32_t capabilities = 0;

    bool has(std::uint32_t flag) const { return (capabilities & flag) != 0; }
};

// Capability flags the simulated memory depends on.
namespace SimCap {
inline constexpr std::uint32_t Strings = 0x00001;
inline constexpr std::uint32_t String150 = 0x00008;
inline constexpr std::uint32_t HttpServer = 0x00020;
inline constexpr std::uint32_t HttpWithoutServersBlock = 0x00040;
inline constexpr std::uint32_t Snmp = 0x00100;
inline constexpr std::uint32_t Mqtt = 0x00400;
inline constexpr std::uint32_t Ntp = 0x00800;
inline constexpr std::uint32_t Gsm = 0x01000;
inline constexpr std::uint32_t Strings151 = 0x02000;
inline constexpr std::uint32_t Reset = 0x04000;
inline constexpr std::uint32_t Security = 0x08000;
} // namespace SimCap

// The model of a code; null for a code no controller carries.
const SimModel* findSimModel(std::uint8_t type, std::uint8_t variant);

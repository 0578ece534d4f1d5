#pragma once
// The configuration block kinds that the configuration reader ("?CONFIGS")
// reads, one bit each, and what reading each one means.
#include <array>
#include <cstdint>

struct ConfigBlockMask
{
    static constexpr std::uint16_t kHeader = 0x0001;
    static constexpr std::uint16_t kGeneral = 0x0002;
    static constexpr std::uint16_t kHardware = 0x0004;
    static constexpr std::uint16_t kEthernet = 0x0008;
    static constexpr std::uint16_t kInputs = 0x0010;
    static constexpr std::uint16_t kAlgorithms = 0x0020;
    static constexpr std::uint16_t kClock = 0x0040;
    static constexpr std::uint16_t kServers = 0x0080;
    static constexpr std::uint16_t kSim = 0x0100;
    static constexpr std::uint16_t kSecurity = 0x0200;
    static constexpr std::uint16_t kFactory = 0x0400;
    static constexpr std::uint16_t kApproximation = 0x0800;
};

struct ConfigBlockKind
{
    std::uint16_t bit;
    std::uint16_t firstRegister; // of block 0 for the kinds with one block per index
    std::uint8_t bytes;
    std::uint8_t perDevice;      // blocks per device: 16 inputs, 24 algorithms, else 1
    const char* event;           // posted after a successful read
    bool indexedEvent;           // the event carries the block index
};

// The kinds in the order in which the reader walks them (not bit order).
inline constexpr std::array<ConfigBlockKind, 12> kConfigBlockKinds = {{
    {ConfigBlockMask::kHeader, 2000, 28, 1, "+HDR", false},
    {ConfigBlockMask::kGeneral, 2200, 6, 1, "+CFG", false},
    {ConfigBlockMask::kHardware, 2600, 10, 1, "+HW", false},
    {ConfigBlockMask::kEthernet, 2400, 26, 1, "+TCP", false},
    {ConfigBlockMask::kClock, 1, 6, 1, "+RTC", false},
    {ConfigBlockMask::kServers, 4000, 40, 1, "+SRV", false},
    {ConfigBlockMask::kSim, 4200, 64, 1, "+SIM", false},
    {ConfigBlockMask::kFactory, 3800, 20, 1, "+FACT", false},
    {ConfigBlockMask::kInputs, 2800, 10, 16, "+INPUT", false},
    {ConfigBlockMask::kAlgorithms, 3000, 16, 24, "+ALGO", true},
    {ConfigBlockMask::kApproximation, 3600, 64, 1, "+APPROX", false},
    {ConfigBlockMask::kSecurity, 1800, 12, 1, "+SECURITY", false},
}};

// The kind of a single bit; null for any other value.
constexpr const ConfigBlockKind* findConfigBlockKind(std::uint16_t bit)
{
    for (const ConfigBlockKind& kind : kConfigBlockKinds) {
        if (kind.bit == bit)
            return &kind;
    }
    return nullptr;
}

// The kind of the block that starts at firstRegister; null for none.
constexpr const ConfigBlockKind* findConfigBlockKindAt(std::uint16_t firstRegister)
{
    for (const ConfigBlockKind& kind : kConfigBlockKinds) {
        if (firstRegister >= kind.firstRegister && firstRegister - kind.firstRegister < kind.perDevice)
            return &kind;
    }
    return nullptr;
}

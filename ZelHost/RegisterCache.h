#pragma once
// The register caches of a device image: the last value seen of each coil,
// discrete input, input register and holding register, stamped with the
// tick count (GetTickCount, ms) of its arrival.
#include <array>
#include <cstdint>
#include <map>

enum class RegisterKind : std::uint8_t
{
    Coil = 0,
    DiscreteInput = 1,
    InputRegister = 2,
    HoldingRegister = 3,
};
constexpr std::size_t kRegisterKindCount = 4;

struct CachedRegister
{
    std::uint16_t value = 0; // 0 or 1 for coils and discrete inputs
    std::uint32_t tick = 0;
};

using RegisterCache = std::map<std::uint16_t, CachedRegister>;
using RegisterCaches = std::array<RegisterCache, kRegisterKindCount>;

// A cached value this old or older counts as absent.
constexpr std::uint32_t kCachedRegisterLifetimeMs = 60000;

// Milliseconds since the value arrived. Unsigned arithmetic keeps the age
// right across the wrap of the tick count after 49.7 days of uptime.
constexpr std::uint32_t cachedRegisterAge(const CachedRegister& entry, std::uint32_t now)
{
    return now - entry.tick;
}

constexpr bool isCachedRegisterFresh(const CachedRegister& entry, std::uint32_t now)
{
    return cachedRegisterAge(entry, now) < kCachedRegisterLifetimeMs;
}

#pragma once
// The bytes of a device block as upper-case hexadecimal text, "10 05 14",
// so that a failed comparison shows the whole block.
#include <cstddef>
#include <cstdint>
#include <string>

inline std::string hexOfBytes(const std::uint8_t* p, std::size_t n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0)
            out += ' ';
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 0xF];
    }
    return out;
}

template <typename Block>
std::string blockHex(const Block& block)
{
    return hexOfBytes(block.data(), Block::kSize);
}

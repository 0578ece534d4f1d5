#pragma once
// 64-bit FNV-1a: a short mark of what the program drew, to tell at the next
// drawing whether anything changed without keeping the drawn text.
#include <cstddef>
#include <cstdint>
#include <string_view>

class Digest64 {
public:
    Digest64& add(std::uint8_t byte)
    {
        m_value ^= byte;
        m_value *= 0x100000001B3ull;
        return *this;
    }
    Digest64& add(const std::uint8_t* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            add(bytes[i]);
        return *this;
    }
    // A number, little-endian byte by byte.
    Digest64& add(std::uint64_t number)
    {
        for (int i = 0; i < 8; ++i)
            add(static_cast<std::uint8_t>(number >> (8 * i)));
        return *this;
    }
    Digest64& add(std::string_view text)
    {
        add(static_cast<std::uint64_t>(text.size()));
        return add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    // The length, then the UTF-16 code units.
    Digest64& add(std::wstring_view text)
    {
        add(static_cast<std::uint64_t>(text.size()));
        return addUnits(text);
    }
    // The UTF-16 code units alone, one step each.
    Digest64& addUnits(std::wstring_view text)
    {
        for (const wchar_t unit : text) {
            m_value ^= static_cast<std::uint16_t>(unit);
            m_value *= 0x100000001B3ull;
        }
        return *this;
    }
    std::uint64_t value() const { return m_value; }

private:
    std::uint64_t m_value = 0xCBF29CE484222325ull;
};

#pragma once
// The common form of the device's configuration blocks. A block is kept as
// the bytes the device sends and receives (a function-3 reply is the block
// itself), so every field is read and written in place and the bytes the
// system does not interpret pass through unchanged. Field offsets are
// template arguments: a field that would overrun its block does not compile.
#include "ZelHost/LittleEndian.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using Ipv4Address = std::array<std::uint8_t, 4>; // dotted order: first byte = first number
using MacAddress = std::array<std::uint8_t, 6>;  // written order

template <typename Block, std::size_t N>
class ByteBlock {
public:
    static constexpr std::size_t kSize = N;
    using Bytes = std::array<std::uint8_t, N>;

    const Bytes& bytes() const { return m_bytes; }
    Bytes& bytes() { return m_bytes; }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::uint8_t* data() { return m_bytes.data(); }

    // Takes a block as the device sent it; false, and nothing changed, when
    // the length is not the block's.
    bool assign(const std::uint8_t* p, std::size_t length)
    {
        if (p == nullptr || length != N)
            return false;
        std::memcpy(m_bytes.data(), p, N);
        return true;
    }

    friend bool operator==(const Block& a, const Block& b) { return a.bytes() == b.bytes(); }

protected:
    constexpr ByteBlock() : m_bytes{} {}
    constexpr explicit ByteBlock(const Bytes& bytes) : m_bytes(bytes) {}

    template <std::size_t Off>
    std::uint8_t u8() const
    {
        static_assert(Off < N);
        return m_bytes[Off];
    }
    template <std::size_t Off>
    void setU8(std::uint8_t value)
    {
        static_assert(Off < N);
        m_bytes[Off] = value;
    }
    template <std::size_t Off>
    std::uint16_t le16() const
    {
        static_assert(Off + 2 <= N);
        return readLe16(m_bytes.data() + Off);
    }
    template <std::size_t Off>
    void setLe16(std::uint16_t value)
    {
        static_assert(Off + 2 <= N);
        writeLe16(m_bytes.data() + Off, value);
    }
    template <std::size_t Off>
    std::uint32_t le32() const
    {
        static_assert(Off + 4 <= N);
        return readLe32(m_bytes.data() + Off);
    }
    template <std::size_t Off>
    void setLe32(std::uint32_t value)
    {
        static_assert(Off + 4 <= N);
        writeLe32(m_bytes.data() + Off, value);
    }

    template <std::size_t Off, std::size_t Len>
    std::array<std::uint8_t, Len> arrayAt() const
    {
        static_assert(Off + Len <= N);
        std::array<std::uint8_t, Len> out;
        std::memcpy(out.data(), m_bytes.data() + Off, Len);
        return out;
    }
    template <std::size_t Off, std::size_t Len>
    void setArrayAt(const std::array<std::uint8_t, Len>& value)
    {
        static_assert(Off + Len <= N);
        std::memcpy(m_bytes.data() + Off, value.data(), Len);
    }

    // A NUL-padded narrow text field: the text up to the first NUL, or all
    // Len bytes when the field has none.
    template <std::size_t Off, std::size_t Len>
    std::string textAt() const
    {
        static_assert(Off + Len <= N);
        const char* p = reinterpret_cast<const char*>(m_bytes.data() + Off);
        std::size_t n = 0;
        while (n < Len && p[n] != '\0')
            ++n;
        return std::string(p, n);
    }
    // At most Len bytes of text, the rest of the field zero-filled (a text of
    // Len bytes has no terminating NUL).
    template <std::size_t Off, std::size_t Len>
    void setTextAt(std::string_view text)
    {
        static_assert(Off + Len <= N);
        std::size_t n = text.size() < Len ? text.size() : Len;
        std::memset(m_bytes.data() + Off, 0, Len);
        if (n != 0)
            std::memcpy(m_bytes.data() + Off, text.data(), n);
    }

    Bytes m_bytes;
};

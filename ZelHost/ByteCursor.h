#pragma once
#include <cstddef>
#include <cstdint>

// A reader over a byte range {cur, end}; the byte range type of the device
// host. An empty range has cur == end. Reads never go past end.
struct ByteCursor
{
    const std::uint8_t* cur = nullptr;
    const std::uint8_t* end = nullptr;

    ByteCursor() = default;
    ByteCursor(const std::uint8_t* begin, const std::uint8_t* endPtr) : cur(begin), end(endPtr) {}
    ByteCursor(const std::uint8_t* begin, std::size_t count) : cur(begin), end(begin + count) {}

    bool atEnd() const { return cur >= end; }
    std::size_t size() const { return atEnd() ? 0 : static_cast<std::size_t>(end - cur); }
    bool empty() const { return atEnd(); }

    // The next byte, or defaultValue at the end.
    std::uint8_t readU8(std::uint8_t defaultValue = 0);
    // The next two bytes; false and nothing consumed when fewer remain.
    bool readU16be(std::uint16_t& value);
    bool readU16le(std::uint16_t& value);
    // Consumes the next byte only when it equals b.
    bool expect(std::uint8_t b);
    bool peekIs(std::uint8_t b) const;
    // Clamped to the end; n <= 0 is ignored.
    void skip(std::ptrdiff_t n);
    // Ignored unless p lies within [cur, end].
    void seek(const std::uint8_t* p);

    // Trims for texts held as bytes. Blanks are the bytes 1..32; a NUL or a
    // byte of 33 or more stops a blank trim.
    void trimLeadingBlanks();
    void trimTrailingBlanks();
    void trimLeading(std::uint8_t b);
    void trimTrailing(std::uint8_t b);
};

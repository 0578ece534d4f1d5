#pragma once
// UTF-8, UTF-16 and UTF-32 code point primitives. UTF-8 text is bytes,
// UTF-16 text is wide characters, UTF-32 text is char32_t.
//
// Every decoder stores one code point and returns the position after what it
// consumed. A decoded 0 always means the end of the text: the bounded forms
// yield it at end (returning end), the unbounded forms at the terminating NUL
// (returning the NUL's position, so it is never read past). Malformed input
// gives U+FFFD.
#include <cstdint>

namespace qv4 {

constexpr uint32_t kReplacementCodePoint = 0xFFFD;

// Surrogate values are written as they are; above U+10FFFF gives U+FFFD.
uint8_t* encodeUtf8(uint8_t* out, uint32_t codePoint);
// Surrogate values and values above U+10FFFF give one unit U+FFFD.
wchar_t* encodeUtf16(wchar_t* out, uint32_t codePoint);
char32_t* encodeUtf32(char32_t* out, uint32_t codePoint);

const uint8_t* decodeUtf8(uint32_t& codePoint, const uint8_t* p, const uint8_t* end);
const uint8_t* decodeUtf8(uint32_t& codePoint, const uint8_t* p);
const wchar_t* decodeUtf16(uint32_t& codePoint, const wchar_t* p, const wchar_t* end);
const wchar_t* decodeUtf16(uint32_t& codePoint, const wchar_t* p);
// The unit as it is, unchecked.
const char32_t* decodeUtf32(uint32_t& codePoint, const char32_t* p, const char32_t* end);
const char32_t* decodeUtf32(uint32_t& codePoint, const char32_t* p);

// Skip what the decoder would consume.
const uint8_t* nextUtf8(const uint8_t* p, const uint8_t* end);
const uint8_t* nextUtf8(const uint8_t* p);
const wchar_t* nextUtf16(const wchar_t* p, const wchar_t* end);
const wchar_t* nextUtf16(const wchar_t* p);

// Step back to the start of the previous code point, never before begin.
const uint8_t* prevUtf8(const uint8_t* p, const uint8_t* begin);
const wchar_t* prevUtf16(const wchar_t* p, const wchar_t* begin);
const char32_t* prevUtf32(const char32_t* p, const char32_t* begin);

} // namespace qv4

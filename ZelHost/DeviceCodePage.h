#pragma once
// The device's own 8-bit character set: ASCII, Cyrillic and Kazakh letters
// and the signs per mille, numero, degree, plus-minus, superscript two and
// three. It is not Windows-1251; device strings never go through the ANSI
// code page.
#include <cstdint>

struct DeviceCodePage {
    // The code point of a byte; 0 for the end-of-text byte 0.
    static char32_t toCodePoint(std::uint8_t byte);
    // The byte of a code point, or 0 when the character set has none. Code
    // points below U+0020 have none: the encoder drops control characters.
    static std::uint8_t fromCodePoint(char32_t codePoint);
};

#include "qv4/core/Cp1251.h"

#include <cstdint>

namespace qv4 {

namespace {

// The characters of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in
// order, and 0x98, which has no letter, stands for the control U+0098 as in
// the system's own table.
constexpr uint16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

constexpr uint16_t kFirstLetter = 0x0410;  // А at 0xC0
constexpr uint16_t kLetterCount = 64;

}  // namespace

char cp1251FromWide(wchar_t unit)
{
    const uint16_t code = static_cast<uint16_t>(unit);
    if (code < 0x80)
        return static_cast<char>(code);
    if (code >= kFirstLetter && code < kFirstLetter + kLetterCount)
        return static_cast<char>(0xC0 + (code - kFirstLetter));
    for (int i = 0; i < 64; ++i) {
        if (kUpperHalf[i] == code)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

wchar_t cp1251ToWide(char byte)
{
    const uint8_t value = static_cast<uint8_t>(byte);
    if (value < 0x80)
        return static_cast<wchar_t>(value);
    if (value >= 0xC0)
        return static_cast<wchar_t>(kFirstLetter + (value - 0xC0));
    return static_cast<wchar_t>(kUpperHalf[value - 0x80]);
}

}  // namespace qv4

#pragma once
// Numbers as text: the number parts of every formatted text are made here
// and passed to format() as arguments.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv4 {

// 0..9 give '0'..'9', 10..35 give 'A'..'Z' or 'a'..'z', anything else '?'.
char digitChar(unsigned value, bool upperCase);

// '0'..'9', 'A'..'F', 'a'..'f'; any other character gives false and leaves value alone.
bool hexDigitValue(wchar_t c, uint8_t& value);

// Writes c at buffer[length] while length is below the buffer's size, else
// drops it. A null buffer only counts.
void putChar(char c, char* buffer, const char* bufferEnd, size_t& length);

// The base is taken as an unsigned 8-bit value and must be 2..36, otherwise
// nothing is written and the result is 0. Returns the characters kept.
size_t numberToTextUnsigned(char* buffer, const char* bufferEnd, uint64_t value, unsigned base, bool upperCase);

// 15 significant digits, rounded to the nearest. Fixed form while the first
// digit's decimal exponent is -1..14 after rounding ("100", "0.5", "-2.5"),
// else exponent form ("1.0e15", "5.0e-2"). Infinities and NaN give "inf",
// "-inf" and "nan". Returns the characters kept.
size_t numberToTextDouble(char* buffer, const char* bufferEnd, double value);

std::wstring decimalText(int32_t value);
std::wstring decimalText(int64_t value);
std::wstring decimalText(uint32_t value);
std::wstring decimalText(uint64_t value);
// Windows' long types (DWORD, LONG) are 32-bit.
inline std::wstring decimalText(long value) { return decimalText(static_cast<int32_t>(value)); }
inline std::wstring decimalText(unsigned long value) { return decimalText(static_cast<uint32_t>(value)); }

// Upper-case digits, zero-filled to the width of the type, no prefix.
std::wstring hexText(uint8_t value);
std::wstring hexText(uint16_t value);
std::wstring hexText(int32_t value);
std::wstring hexText(uint32_t value);
std::wstring hexText(uint64_t value);
inline std::wstring hexText(unsigned long value) { return hexText(static_cast<uint32_t>(value)); }
inline std::wstring hexText(long value) { return hexText(static_cast<int32_t>(value)); }

// Two upper-case digits per byte, separated by one blank.
std::wstring hexDump(const uint8_t* bytes, size_t count);

std::wstring floatText(float value);
std::wstring floatText(double value);

} // namespace qv4

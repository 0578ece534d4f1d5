#pragma once
// Conversions between a Windows code page and UTF-16. Each returns a new
// NUL-terminated array (free it with delete[]) and stores its length in
// characters, terminator excluded; a null text gives null and length 0.
#include <cstdint>

namespace qv4 {

// CP_ACP: the system's ANSI code page, the code page of all narrow text.
constexpr unsigned kAnsiCodePage = 0;

wchar_t* multiByteToWide(unsigned codePage, const char* text, uint64_t& outLength);
wchar_t* multiByteToWide(unsigned codePage, const char* text, uint64_t byteCount, uint64_t& outLength);
char* wideToMultiByte(unsigned codePage, const wchar_t* text, uint64_t& outLength);
char* wideToMultiByte(unsigned codePage, const wchar_t* text, uint64_t unitCount, uint64_t& outLength);

} // namespace qv4

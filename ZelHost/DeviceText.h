#pragma once
// Device text strings. On the wire a string is either DeviceCodePage bytes
// or UTF-8; a leading marker byte names the encoding when it is not the
// mode the reader expects (the device host always expects the code page).
#include <cstdint>
#include <string>

constexpr int kDeviceTextCodePage = 4;
constexpr int kDeviceTextUtf8 = 8;

// Encodes NUL-terminated UTF-16 text into [out, outEnd), choosing the code
// page when every non-ASCII character has a byte there and UTF-8 otherwise;
// a marker goes first when the choice differs from defaultMode. Control
// characters are dropped. The rest of the range is zero-filled in every
// case. False when the range is empty or the text does not fit (what did
// fit stays).
bool encodeDeviceText(std::uint8_t* out, std::uint8_t* outEnd, const wchar_t* text, int defaultMode);

// Appends the text of [p, end) to out, up to a zero byte or the end; bytes
// without a marker are read in defaultMode (0 or 8 UTF-8, 4 the code page,
// anything else nothing). Returns where decoding stopped.
const std::uint8_t* decodeDeviceText(std::wstring& out, const std::uint8_t* p, const std::uint8_t* end,
                                     int defaultMode);

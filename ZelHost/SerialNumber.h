#pragma once
// The text form of a device serial number.
#include <cstdint>
#include <string>

// A serial of the form 0xF<board:8><year:4><number:16> with a known board
// reads as year, board text and number, e.g. 0xF1112345 -> "2023K7AA2345";
// any other serial as eight upper-case hexadecimal digits.
std::string formatSerialNumber(std::uint32_t serial);

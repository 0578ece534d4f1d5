#pragma once
// The text forms shared by connection commands and device events: a word
// (or event token) with a device's Modbus address, optionally followed by
// an index, a pair of numbers or a list of packets in hexadecimal:
//
//     DEL_EP@17   ?CONFIGS@17#12   SETCOIL@17(2,1)   >SIM@17|1010680004...
//
// The address is always the Modbus address in decimal, never an endpoint id.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using PacketList = std::vector<std::vector<std::uint8_t>>;

// word + "@" + address.
std::string addressedText(std::string_view word, std::uint8_t address);
// word + "@" + address + "#" + n.
std::string addressedIndexText(std::string_view word, std::uint8_t address, std::int32_t n);
// word + "@" + address + "(" + x + "," + y + ")".
std::string addressedPairText(std::string_view word, std::uint8_t address, std::int32_t x, std::int32_t y);
// word + "@" + address, then "|" + the bytes in upper-case hexadecimal for
// each packet.
std::string addressedPacketsText(std::string_view word, std::uint8_t address, const PacketList& packets);
std::string addressedPacketsText(std::string_view word, std::uint8_t address, const std::vector<std::uint8_t>& packet);

// The device a command text addresses: the number after its '@'; 0 when it
// names none (work of several devices).
std::uint8_t commandAddress(std::string_view text);

// Bytes as upper-case hexadecimal without separators.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count);

// Reads word@address followed by zero or more packets. The whole text must
// match: a '|' starts a packet (an empty one adds nothing), bytes are read
// two characters at a time (fewer at the end) from which at least one
// leading hexadecimal digit is taken, and a text ending in '|' is invalid.
bool parsePacketCommand(std::string_view text, std::string_view word, std::uint8_t& address, PacketList& packets);

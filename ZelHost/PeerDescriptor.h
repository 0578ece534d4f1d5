#pragma once
#include <cstdint>
#include <string>

// What a transport is connected to, as the configuration file stores it.
struct PeerDescriptor
{
    std::string type;    // "RTU", "TCP" or "WIN" (the emulator)
    std::string address; // RTU: port name ("COM9"); TCP: host; WIN: "PID=" + process id, or empty
    std::int32_t port = 0;  // TCP port; 0 for the others
    std::int32_t speed = 0; // RTU baud rate; 0 for the others

    // Byte-for-byte equality of all four fields; connections to an equal
    // peer are reused.
    friend bool operator==(const PeerDescriptor& a, const PeerDescriptor& b) = default;
};

// The far end of a virtual serial line for tests, and the switch of the
// serial_switch peer that unplugs the line and plugs it in again (see
// tools/peers/). Both lines are socat pty pairs that wine sees as COM ports:
// sim_serial joins COM8 (the program's) and COM9; serial_switch joins COM10
// and COM11.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace serialtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr char kSimSerialFarEnd[] = "COM9";
inline constexpr char kSwitchFarEnd[] = "COM11";

// The program's end of the line that the peer reported; empty (the test
// skips) when the peer is not running.
std::string programEnd(const char* peer);

// A COM port opened by the test itself, with reads that return at once.
class LineEnd
{
public:
    explicit LineEnd(const std::string& port);
    ~LineEnd();
    LineEnd(const LineEnd&) = delete;
    LineEnd& operator=(const LineEnd&) = delete;

    bool isOpen() const;
    bool write(const Bytes& bytes);
    // What arrives within ms milliseconds (real time), or until count bytes
    // arrived.
    Bytes read(std::size_t count, int ms);
    // Turns on every kind of flow control and NUL stripping, as a previous
    // program might have left the line.
    bool setHostileSettings();
    // The line's flow control and character handling as the driver reports
    // them now: {binary, outX, inX, ctsFlow, dsrFlow, rtsHandshake, null,
    // errorChar, abortOnError}.
    std::vector<bool> lineFlags() const;

private:
    void* m_handle;
};

// Unplugs ("down") or plugs in ("up") the serial_switch line and waits until
// the peer did it; false when it did not within a few seconds.
bool switchLine(const char* state);

} // namespace serialtest

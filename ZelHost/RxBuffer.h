#pragma once
#include <cstddef>
#include <cstdint>

#include "ZelHost/ByteCursor.h"
#include "ZelHost/ModbusLimits.h"

// The receive buffer of a transport: received bytes, oldest first, and the
// count of bytes at the front already taken as frames or skipped, which the
// next compact() drops. Works in place; nothing allocates.
class RxBuffer
{
public:
    // Compacts, then appends the block whole, or drops it whole when it does
    // not fit.
    void append(const std::uint8_t* bytes, std::size_t n);
    // Compacts, then appends the byte when there is room.
    void push(std::uint8_t b);
    void compact();
    void clear();

    // One whole RTU frame (address to the last CRC byte), or an empty range.
    // An incomplete frame is kept until the rest arrives, or until a whole
    // frame follows it; bytes that start no frame are skipped. The range
    // stays valid until the next call.
    ByteCursor takeRtuFrame(bool replyRules);
    // One whole MBAP frame (header and PDU), or an empty range. A frame still
    // arriving in pieces is kept; the buffer resynchronises only over bytes
    // that cannot start a frame.
    ByteCursor takeTcpFrame(bool replyRules);

    const std::uint8_t* data() const { return m_data; }
    std::uint16_t length() const { return m_length; }
    std::uint16_t consumed() const { return m_consumed; }

private:
    ByteCursor held(std::size_t offset) const { return ByteCursor(m_data + offset, m_data + m_length); }

    std::uint8_t m_data[kRxBufferSize] = {};
    std::uint16_t m_length = 0;
    std::uint16_t m_consumed = 0;
};

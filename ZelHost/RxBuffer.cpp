#include "ZelHost/RxBuffer.h"

#include <cstring>

#include "ZelHost/ModbusFrame.h"

void RxBuffer::append(const std::uint8_t* bytes, std::size_t n)
{
    compact();
    if (n > kRxBufferSize - m_length)
        return;
    std::memcpy(m_data + m_length, bytes, n);
    m_length = static_cast<std::uint16_t>(m_length + n);
}

void RxBuffer::push(std::uint8_t b)
{
    compact();
    if (m_length < kRxBufferSize)
        m_data[m_length++] = b;
}

void RxBuffer::compact()
{
    if (m_consumed == 0 || m_length == 0)
        return;
    std::memmove(m_data, m_data + m_consumed, m_length - m_consumed);
    m_length = static_cast<std::uint16_t>(m_length - m_consumed);
    m_consumed = 0;
}

void RxBuffer::clear()
{
    m_length = 0;
    m_consumed = 0;
}

// A frame still arriving is waited for, unless a whole frame follows it:
// then it was cut short (noise, a device that stopped talking) and its
// bytes are skipped, so that nothing that stays incomplete holds up the
// frames behind it.
ByteCursor RxBuffer::takeRtuFrame(bool replyRules)
{
    constexpr std::size_t kMinFrame = 4;
    compact();
    if (m_length < kMinFrame)
        return {};
    std::size_t firstIncomplete = m_length;
    // Every offset is tried, the last few too: the start of a frame at the
    // end of the buffer (behind garbage) waits for the rest.
    for (std::size_t i = 0; i < m_length; ++i) {
        ByteCursor pdu;
        const ByteCursor rest = held(i);
        const FrameCheck check = replyRules ? checkRtuReply(rest, pdu) : checkRtuRequest(rest, pdu);
        if (check == FrameCheck::Complete) {
            const std::uint8_t* frameEnd = pdu.end + kRtuCrcSize;
            m_consumed = static_cast<std::uint16_t>(frameEnd - m_data);
            return ByteCursor(rest.cur, frameEnd);
        }
        if (check == FrameCheck::Incomplete && firstIncomplete == m_length)
            firstIncomplete = i;
    }
    if (firstIncomplete == m_length) {
        clear();
        return {};
    }
    m_consumed = static_cast<std::uint16_t>(firstIncomplete);
    return {};
}

ByteCursor RxBuffer::takeTcpFrame(bool replyRules)
{
    compact();
    if (m_length <= kMbapHeaderSize)
        return {};
    // Every offset is tried, the last few too: the start of a header at the
    // end of the buffer waits for the rest like a frame that is cut short.
    for (std::size_t i = 0; i < m_length; ++i) {
        ByteCursor pdu;
        const ByteCursor rest = held(i);
        const FrameCheck check = replyRules ? checkTcpReply(rest, pdu) : checkTcpRequest(rest, pdu);
        if (check == FrameCheck::Complete) {
            m_consumed = static_cast<std::uint16_t>(pdu.end - m_data);
            return ByteCursor(rest.cur, pdu.end);
        }
        if (check == FrameCheck::Incomplete) {
            m_consumed = static_cast<std::uint16_t>(i);
            return {};
        }
    }
    clear();
    return {};
}

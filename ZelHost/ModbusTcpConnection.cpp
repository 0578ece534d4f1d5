/*
 * Provides the Modbus TCP transport. The constructor stores a cleaned host address, and open only
 * pings the host to set the status text. ensureOpen drives a non-blocking connect that the
 * connection thread polls on each call. Received bytes gather in the receive buffer, and nextFrame
 * cuts them into frames.
 */
#include "ZelHost/ModbusTcpConnection.h"

#include <string_view>

namespace win32 {

namespace {

bool isBlank(char c)
{
    unsigned char b = static_cast<unsigned char>(c);
    // Bytes 1 to 32 count as blank, so control characters and space are trimmed but a zero byte is
    // not.
    return b >= 1 && b <= 32;
}

bool dropPrefix(std::string_view& text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

} // namespace

std::string cleanHostAddress(const std::string& address)
{
    std::string_view text(address);
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    dropPrefix(text, "http://");
    dropPrefix(text, "https://");
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return std::string(text);
}

ModbusTcpConnection::ModbusTcpConnection(const PeerDescriptor& peer)
{
    PeerDescriptor cleaned = peer;
    cleaned.address = cleanHostAddress(peer.address);
    setPeer(cleaned);
}

ModbusTcpConnection::~ModbusTcpConnection()
{
    m_socket.close();
}

std::string ModbusTcpConnection::getName() const
{
    PeerDescriptor p = peer();
    return p.address + "_" + std::to_string(p.port);
}

bool ModbusTcpConnection::open()
{
    // The result only feeds statusText; the method reports success either way.
    m_reachable = m_socket.ping(peer().address, kPingTimeoutMs);
    return true;
}

bool ModbusTcpConnection::ensureOpen()
{
    if (m_socket.isConnected()) {
        m_connectFailed = false;
        return true;
    }
    if (!m_socket.isConnecting()) {
        // A connect that failed is not retried until kReconnectPauseMs after it began. When a
        // working link drops, the flag is still false, so the next attempt starts at once.
        if (m_connectFailed && m_sinceConnect.elapsedMs() < kReconnectPauseMs)
            return false;
        // Counted as failed until it connects.
        m_connectFailed = true;
        m_sinceConnect.start();
        PeerDescriptor p = peer();
        if (!m_socket.connectAsync(p.address, std::to_string(p.port)))
            return false;
        if (m_socket.isConnected()) {
            m_connectFailed = false;
            return true;
        }
    }
    // A connect still in progress gets up to kConnectWaitMs on each call, so the thread keeps
    // polling instead of blocking.
    if (!m_socket.waitConnected(kConnectWaitMs))
        return false;
    m_connectFailed = false;
    return true;
}

void ModbusTcpConnection::close()
{
    m_socket.close();
}

int ModbusTcpConnection::replyTimeoutMs(int) const
{
    return kReplyTimeoutMs;
}

std::wstring ModbusTcpConnection::statusText() const
{
    return m_reachable ? std::wstring() : std::wstring(L"Не в сети");
}

bool ModbusTcpConnection::send(ByteCursor frame)
{
    return m_socket.send(frame.cur, static_cast<int>(frame.size())) != 0;
}

bool ModbusTcpConnection::receive(int timeoutMs)
{
    // More than one receive buffer's worth at once is dropped whole anyway.
    std::uint8_t block[270];
    int n = m_socket.receive(block, sizeof block, timeoutMs == 0 ? kReceiveTimeoutMs : timeoutMs);
    if (n <= 0)
        return false;
    m_rxBuffer.append(block, static_cast<std::size_t>(n));
    return true;
}

ByteCursor ModbusTcpConnection::nextFrame()
{
    return m_rxBuffer.takeTcpFrame(true);
}

} // namespace win32

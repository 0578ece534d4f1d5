#pragma once
#include <atomic>

#include "ZelHost/TcpSocket.h"
#include "qv4/core/Stopwatch.h"
#include "ZelHost/ZelConnectionBackend.h"

namespace win32 {

// The transport for devices reached with Modbus TCP. The socket connects
// without blocking the connection thread, and a peer that refused or failed
// is tried again at a slow pace, so that many dead peers keep nothing busy;
// a single ICMP echo when the backend is opened decides the status text
// only.
class ModbusTcpConnection : public ZelConnectionBackend
{
public:
    // Waits of the connection thread on this transport, in ms.
    static constexpr int kPingTimeoutMs = 1500;
    static constexpr int kConnectWaitMs = 50;
    // A connect that failed is tried again this long after it began; a
    // link that was up connects again at once.
    static constexpr int kReconnectPauseMs = 1000;
    static constexpr int kReceiveTimeoutMs = 150;
    static constexpr int kReplyTimeoutMs = 360;

    // The address is stored cleaned (see cleanHostAddress).
    explicit ModbusTcpConnection(const PeerDescriptor& peer);
    ~ModbusTcpConnection() override;

    std::string getName() const override;
    bool open() override;
    bool ensureOpen() override;
    void close() override;
    int replyTimeoutMs(int byteCount) const override;
    std::wstring statusText() const override;
    bool send(ByteCursor frame) override;
    bool receive(int timeoutMs) override;
    ByteCursor nextFrame() override;

    const TcpSocket& socket() const { return m_socket; }
    bool reachable() const { return m_reachable; }

private:
    TcpSocket m_socket;
    std::atomic<bool> m_reachable{false};
    // Since the last connect began, and whether it failed.
    qv4::Stopwatch m_sinceConnect;
    bool m_connectFailed = false;
};

// The host part of an address as users type it: blanks and control
// characters trimmed, a leading "http://" or "https://" and surrounding
// slashes removed.
std::string cleanHostAddress(const std::string& address);

} // namespace win32

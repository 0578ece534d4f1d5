#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace win32 {

// A small Winsock client that connects without blocking its caller: a
// connect is started, then waited for in short slices. Every resolved
// address of the host is tried in turn. A link that the peer closed, or that
// fails on receive or send, is closed here, so the next connect starts anew.
class TcpSocket
{
public:
    // WSAError 10000: an asynchronous connect that every address refused.
    static constexpr int kConnectRefused = 10000;

    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Starts a non-blocking connect to host and service (the decimal port).
    // True when a connect is pending or has already completed.
    bool connectAsync(const std::string& host, const std::string& service);
    // Waits up to ms for a pending connect. True once connected; false while
    // still pending, and false with the socket closed when every address
    // refused.
    bool waitConnected(int ms);
    bool isConnected() const;
    bool isConnecting() const { return m_connecting; }
    // Waits up to ms for data and receives at most size bytes; the count, or
    // 0 when nothing arrived or the link failed.
    int receive(std::uint8_t* buffer, int size, int ms);
    // Sends the bytes; the count sent, 0 when the link failed.
    int send(const std::uint8_t* bytes, int n);
    void close();
    // One ICMP echo to a dotted IPv4 address; true only for a successful
    // echo reply.
    bool ping(const std::string& dottedIpv4, int ms);
    // Blocking connect, trying every address until one accepts.
    bool connect(const std::string& host, const std::string& service);

    int lastError() const { return m_lastError; }
    // Empty when the last step succeeded, else "WSA Error " and the code.
    std::wstring errorText() const;

private:
    struct Impl;

    bool resolve(const std::string& host, const std::string& service);
    bool connectCurrentAddress();
    bool startNextAddress();
    void setLinkFailed(int error);

    std::unique_ptr<Impl> m_impl;
    int m_lastError = 0;
    bool m_connecting = false;
};

} // namespace win32

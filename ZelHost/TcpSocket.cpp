/*
 * Wraps a Winsock TCP client and one ICMP echo. A connect resolves the host into an address list
 * kept in Impl and then walks it: connectAsync starts a non-blocking connect, waitConnected polls
 * it with select and moves to the next address when one fails, and connect tries the list in one
 * blocking call. Once connected, the socket is switched back to blocking, and the send and receive
 * timeouts set at creation bound each call. A fatal receive or send error goes through
 * setLinkFailed, which records the code and then closes the socket and the list together.
 */
#include "ZelHost/TcpSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <mutex>
#include <vector>

namespace win32 {

namespace {

// Sends and receives of a connected socket give up after this long. A
// receive only follows a select that saw data, and a send is one small frame,
// so the limit only matters when the peer stops reading altogether.
constexpr DWORD kSocketIoTimeoutMs = 1000;

void startWinsockOnce()
{
    // Winsock must be started before any socket call; call_once runs WSAStartup once per process,
    // however many sockets are built and from whichever thread.
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

bool setBlocking(SOCKET s, bool blocking)
{
    // FIONBIO takes 1 for non-blocking, so blocking maps to 0.
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

void setOptions(SOCKET s)
{
    DWORD timeout = kSocketIoTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    int noDelay = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
}

timeval toTimeval(int ms)
{
    // A negative wait becomes a zero timeval, which makes select poll and return at once; 1250 ms
    // gives 1 s and 250000 µs.
    if (ms < 0)
        ms = 0;
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

} // namespace

struct TcpSocket::Impl
{
    std::string host;
    SOCKET socket = INVALID_SOCKET;
    // addresses owns the getaddrinfo list and is freed only through freeAddresses; current points
    // into that list, so it is cleared along with it.
    addrinfo* addresses = nullptr;
    addrinfo* current = nullptr; // the address being connected to

    void closeSocket()
    {
        if (socket != INVALID_SOCKET)
            closesocket(socket);
        socket = INVALID_SOCKET;
    }
    void freeAddresses()
    {
        if (addresses != nullptr)
            freeaddrinfo(addresses);
        addresses = nullptr;
        current = nullptr;
    }
};

TcpSocket::TcpSocket() : m_impl(std::make_unique<Impl>())
{
    startWinsockOnce();
}

TcpSocket::~TcpSocket()
{
    close();
}

// Resolves host and service into the list of addresses to try, kept until
// the next close.
bool TcpSocket::resolve(const std::string& host, const std::string& service)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        // getaddrinfo returns its error code itself; only a success that yields no address falls
        // back to WSAGetLastError.
        m_lastError = rc != 0 ? rc : WSAGetLastError();
        if (found != nullptr)
            freeaddrinfo(found);
        return false;
    }
    m_impl->addresses = found;
    return true;
}

bool TcpSocket::connectAsync(const std::string& host, const std::string& service)
{
    // Closing first frees the previous address list, which resolve would otherwise overwrite.
    close();
    if (!resolve(host, service))
        return false;
    m_impl->current = m_impl->addresses;
    m_impl->host = host;
    return connectCurrentAddress();
}

// Starts a connect to the current address, moving on to the next one while
// an address fails at once. True when a connect is pending or done.
bool TcpSocket::connectCurrentAddress()
{
    for (; m_impl->current != nullptr; m_impl->current = m_impl->current->ai_next) {
        const addrinfo* a = m_impl->current;
        SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            m_lastError = WSAGetLastError();
            continue;
        }
        setOptions(s);
        setBlocking(s, false);
        // The socket is stored before connect, so that waitConnected can select on it while the
        // connect is pending.
        m_impl->socket = s;
        if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
            // Loopback connects may complete at once.
            setBlocking(s, true);
            m_lastError = 0;
            m_connecting = false;
            return true;
        }
        int error = WSAGetLastError();
        // A non-blocking connect normally reports WSAEWOULDBLOCK: the connect is pending, and this
        // address stays current for waitConnected.
        if (error == WSAEWOULDBLOCK) {
            m_connecting = true;
            return true;
        }
        m_lastError = error;
        m_impl->closeSocket();
    }
    // Every remaining address failed at once; m_lastError keeps the last one's error.
    m_connecting = false;
    m_impl->freeAddresses();
    return false;
}

bool TcpSocket::startNextAddress()
{
    m_impl->closeSocket();
    if (m_impl->current != nullptr)
        m_impl->current = m_impl->current->ai_next;
    return connectCurrentAddress();
}

bool TcpSocket::waitConnected(int ms)
{
    if (m_impl->socket == INVALID_SOCKET) {
        m_connecting = false;
        return false;
    }
    if (!m_connecting)
        return true;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(m_impl->socket, &writable);
    FD_SET(m_impl->socket, &failed);
    timeval tv = toTimeval(ms);
    // Winsock ignores the first argument of select. It marks a finished connect in the write set
    // and a failed one in the except set. A timeout leaves both empty, and the call returns false
    // with the connect still pending.
    int n = select(0, nullptr, &writable, &failed, &tv);
    if (n == SOCKET_ERROR) {
        setLinkFailed(WSAGetLastError());
        return false;
    }
    if (FD_ISSET(m_impl->socket, &writable)) {
        // Back to blocking, so that send and receive rely on the timeouts from setOptions.
        setBlocking(m_impl->socket, true);
        m_lastError = 0;
        m_connecting = false;
        return true;
    }
    if (FD_ISSET(m_impl->socket, &failed)) {
        // This address refused; the next one is tried at the next wait.
        if (startNextAddress())
            return !m_connecting;
        m_lastError = kConnectRefused;
        close();
        return false;
    }
    return false;
}

bool TcpSocket::isConnected() const
{
    return m_impl->socket != INVALID_SOCKET && !m_connecting;
}

int TcpSocket::receive(std::uint8_t* buffer, int size, int ms)
{
    // A pending connect may use up to ms of this call before the wait for data, which may take up
    // to ms again.
    if (m_impl->socket == INVALID_SOCKET || !waitConnected(ms))
        return 0;
    m_lastError = 0;
    fd_set readable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(m_impl->socket, &readable);
    FD_SET(m_impl->socket, &failed);
    timeval tv = toTimeval(ms);
    int n = select(0, &readable, nullptr, &failed, &tv);
    if (n == SOCKET_ERROR) {
        setLinkFailed(WSAGetLastError());
        return 0;
    }
    if (n == 0 || !FD_ISSET(m_impl->socket, &readable))
        return 0;
    int got = recv(m_impl->socket, reinterpret_cast<char*>(buffer), size, 0);
    if (got < 0) {
        int error = WSAGetLastError();
        // These errors do not end the link: the code is kept for errorText, but the socket stays
        // open.
        if (error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAETIMEDOUT)
            m_lastError = error;
        else
            setLinkFailed(error);
        return 0;
    }
    if (got == 0) {
        // The peer closed the connection: close our end too, so that the next
        // ensureOpen connects again.
        setLinkFailed(WSAECONNRESET);
        return 0;
    }
    return got;
}

int TcpSocket::send(const std::uint8_t* bytes, int n)
{
    // A pending connect gets 50 ms; while it is still pending, nothing is sent and 0 is returned,
    // with the link left as it is.
    if (m_impl->socket == INVALID_SOCKET || !waitConnected(50))
        return 0;
    WSABUF buffer;
    buffer.len = static_cast<ULONG>(n);
    buffer.buf = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes));
    DWORD sent = 0;
    // The socket is blocking here, so WSASend returns once the bytes are taken or after the send
    // timeout from setOptions.
    if (WSASend(m_impl->socket, &buffer, 1, &sent, 0, nullptr, nullptr) == SOCKET_ERROR) {
        setLinkFailed(WSAGetLastError());
        return 0;
    }
    m_lastError = 0;
    return static_cast<int>(sent);
}

void TcpSocket::setLinkFailed(int error)
{
    m_lastError = error;
    // The code is set before close, which leaves m_lastError alone, so lastError tells why the
    // link went down.
    close();
}

void TcpSocket::close()
{
    m_impl->closeSocket();
    m_impl->freeAddresses();
    m_connecting = false;
}

bool TcpSocket::ping(const std::string& dottedIpv4, int ms)
{
    unsigned long address = inet_addr(dottedIpv4.c_str());
    if (address == INADDR_NONE) {
        m_lastError = WSAEADDRNOTAVAIL;
        return false;
    }
    HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        m_lastError = static_cast<int>(GetLastError());
        return false;
    }
    DWORD tick = GetTickCount();
    // Room for one echo reply record, the echoed data and an ICMP error
    // message, which the platform may return instead of an echo.
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + sizeof tick + 8 + 32, 0);
    DWORD count = IcmpSendEcho(icmp, address, &tick, sizeof tick, nullptr, reply.data(),
                               static_cast<DWORD>(reply.size()), static_cast<DWORD>(ms));
    // Cleared whatever the outcome, so an unanswered echo leaves errorText empty.
    m_lastError = 0;
    IcmpCloseHandle(icmp);
    // IcmpSendEcho returns the number of replies in the buffer; 0 means none came within ms.
    if (count == 0)
        return false;
    const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
    return echo->Status == IP_SUCCESS;
}

bool TcpSocket::connect(const std::string& host, const std::string& service)
{
    close();
    if (!resolve(host, service))
        return false;
    m_lastError = WSAECONNREFUSED;
    for (const addrinfo* a = m_impl->addresses; a != nullptr; a = a->ai_next) {
        SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            m_lastError = WSAGetLastError();
            break;
        }
        setOptions(s);
        if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
            m_impl->socket = s;
            m_impl->host = host;
            m_lastError = 0;
            return true;
        }
        int error = WSAGetLastError();
        closesocket(s);
        m_lastError = error;
        // Only a refusal moves on to the next address; any other error ends the attempt with that
        // code.
        if (error != WSAECONNREFUSED)
            break;
    }
    m_impl->freeAddresses();
    return false;
}

std::wstring TcpSocket::errorText() const
{
    if (m_lastError == 0)
        return std::wstring();
    return L"WSA Error " + std::to_wstring(m_lastError);
}

} // namespace win32

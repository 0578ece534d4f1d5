/*
 * Runs a Modbus TCP server on the loopback address on a thread of its own. listen binds a socket
 * and starts serve, which accepts one client at a time and hands it to serveClient; that loop
 * parses MBAP frames and answers with ScriptedBackend::defaultReply. stop sets m_stopping, joins
 * the thread and closes the listener, and start binds again on the remembered port. The silent,
 * split and close-after-reply switches are atomics that the server thread reads on each request.
 */
#include "TcpTestServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <vector>

#include "ScriptedBackend.h"

namespace {

void startWinsock()
{
    // The static initialiser runs WSAStartup once per process, however many servers are made.
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

bool readable(SOCKET s, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{0, ms * 1000};
    // The 10 ms wait lets the accept and receive loops look at m_stopping again soon after stop is
    // called.
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}

} // namespace

TcpTestServer::TcpTestServer() : m_listener(INVALID_SOCKET)
{
    startWinsock();
    // Port 0 lets the system pick a free port; getsockname below reads back which one it picked.
    listen(0);
}

TcpTestServer::~TcpTestServer()
{
    stop();
}

bool TcpTestServer::listen(int port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    BOOL reuse = TRUE;
    // Lets start bind the same port again right after stop has closed it.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
        closesocket(s);
        return false;
    }
    int length = sizeof address;
    // m_port keeps the chosen port, so that start listens where the clients already connect.
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_listener = s;
    m_stopping = false;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void TcpTestServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    m_thread.join();
    // The listener is closed only after the join, so serve never selects on a closed socket.
    closesocket(m_listener);
    m_listener = INVALID_SOCKET;
}

bool TcpTestServer::start()
{
    if (m_thread.joinable())
        return true;
    return listen(m_port);
}

void TcpTestServer::serve()
{
    while (!m_stopping) {
        if (!readable(m_listener, 10))
            continue;
        SOCKET client = accept(m_listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        ++m_accepted;
        serveClient(client);
        closesocket(client);
    }
}

// Answers MBAP requests with the scripted device's replies until the client
// goes, the server stops, or (when asked) after the first reply.
void TcpTestServer::serveClient(std::uintptr_t clientHandle)
{
    SOCKET client = static_cast<SOCKET>(clientHandle);
    std::vector<std::uint8_t> held;
    while (!m_stopping) {
        if (!readable(client, 10))
            continue;
        char chunk[512];
        int n = recv(client, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        held.insert(held.end(), chunk, chunk + n);
        while (held.size() >= 7) {
            // The MBAP length at bytes 4 and 5 counts the unit byte and the PDU. For example, a
            // length of 6 gives a 12-byte frame whose PDU is bytes 7 to 11.
            std::size_t total = 6 + ((held[4] << 8) | held[5]);
            if (held.size() < total)
                break;
            Bytes pdu(held.begin() + 7, held.begin() + static_cast<std::ptrdiff_t>(total));
            std::uint8_t unit = held[6];
            // The header is kept so that the reply carries the request's transaction, protocol and
            // unit bytes.
            Bytes header(held.begin(), held.begin() + 7);
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(total));
            ++m_requests;
            // A silent server still counts the request but sends nothing back.
            if (m_silent)
                continue;
            std::optional<Bytes> reply = ScriptedBackend::defaultReply(unit, pdu);
            if (!reply)
                continue;
            Bytes frame = header;
            // The length is set to the reply's size plus one for the unit byte.
            frame[4] = static_cast<std::uint8_t>((reply->size() + 1) >> 8);
            frame[5] = static_cast<std::uint8_t>(reply->size() + 1);
            frame.insert(frame.end(), reply->begin(), reply->end());
            const char* bytes = reinterpret_cast<const char*>(frame.data());
            int size = static_cast<int>(frame.size());
            if (m_splitReplies) {
                // The first 5 bytes end inside the length field, so the client must put a frame
                // together from two pieces 40 ms apart.
                send(client, bytes, 5, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                send(client, bytes + 5, size - 5, 0);
            } else {
                send(client, bytes, size, 0);
            }
            if (m_closeAfterReply)
                return;
        }
    }
}

/*
 * Serves the simulated bus as a Modbus TCP server on the loopback address, using one worker thread
 * that alone owns the client list. Each pass waits a few milliseconds in select, accepts new
 * clients, and frames each client's requests for the bus. It then advances simulated time and
 * sends each client its due reply pieces, dropping any client whose read or send fails. Other
 * threads only set atomic flags, which the worker reads: stopping, dropClients and ownAddressOnly.
 */
#include "tools/simulator/SimTcpServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ZelHost/RxBuffer.h"
#include "tools/simulator/SimMemoryLayout.h"

namespace {

void startWinsock()
{
    static std::once_flag once;
    // Winsock is started once per process, however many servers are started.
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

struct Client
{
    SOCKET socket = INVALID_SOCKET;
    RxBuffer requests;
    std::deque<SimReplyPiece> pending;
};

constexpr int kPollMs = 2;

} // namespace

struct SimTcpServer::Impl
{
    explicit Impl(std::shared_ptr<SimBus> b) : bus(std::move(b)) {}

    void run();
    void acceptClient();
    bool readRequests(Client& client);
    bool serves(std::uint8_t unit) const;
    bool sendDue(Client& client);
    void closeClients();

    std::shared_ptr<SimBus> bus;
    SOCKET listener = INVALID_SOCKET;
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> dropClients{false};
    std::atomic<bool> ownAddressOnly{false};
    std::vector<Client> clients; // used by the server thread only
    std::thread thread;
};

SimTcpServer::SimTcpServer(std::shared_ptr<SimBus> bus) : m_impl(std::make_unique<Impl>(std::move(bus))) {}

SimTcpServer::~SimTcpServer()
{
    stop();
}

bool SimTcpServer::start(std::uint16_t port)
{
    stop();
    startWinsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    BOOL reuse = TRUE; // a restarted server takes its port back at once
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    int len = sizeof addr;
    // getsockname reads back the bound address, which yields the actual port when port 0 asked the
    // system to pick one.
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, SOMAXCONN) != 0
        || getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(s);
        return false;
    }
    m_impl->listener = s;
    m_impl->port = ntohs(addr.sin_port);
    m_impl->stopping = false;
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
    return true;
}

void SimTcpServer::stop()
{
    if (!m_impl->thread.joinable())
        return;
    m_impl->stopping = true;
    m_impl->thread.join();
    // The listener is closed only after the join, so the thread never selects on a closed socket;
    // the thread closes its own clients on the way out.
    closesocket(m_impl->listener);
    m_impl->listener = INVALID_SOCKET;
    m_impl->port = 0;
}

std::uint16_t SimTcpServer::port() const
{
    return m_impl->port;
}

void SimTcpServer::disconnectClients()
{
    m_impl->dropClients = true;
}

void SimTcpServer::answerOnlyAtOwnAddress()
{
    m_impl->ownAddressOnly = true;
}

// A device's network address: IP at bytes 6..9, port (little-endian) at 10.
bool SimTcpServer::Impl::serves(std::uint8_t unit) const
{
    // The network block is read on every request, so a changed address takes effect at once. named
    // starts false and stays false unless the callback runs. For example, bytes 6..9 holding
    // 127,0,0,1 and bytes 10,11 holding 0x88,0x13 match port 5000.
    if (!ownAddressOnly)
        return true;
    bool named = false;
    bus->withDevice(unit, [&](SimDevice& device) {
        const std::vector<std::uint8_t> network = device.block(SimReg::Ethernet);
        named = network.size() >= 12 && network[6] == 127 && network[7] == 0 && network[8] == 0 && network[9] == 1 &&
                (network[10] | network[11] << 8) == port;
    });
    return named;
}

void SimTcpServer::Impl::run()
{
    while (!stopping) {
        // exchange clears the request as it takes it, so one disconnectClients call closes the
        // clients only once.
        if (dropClients.exchange(false))
            closeClients();
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        for (const Client& c : clients)
            FD_SET(c.socket, &readable);
        // Winsock ignores select's first argument. The short timeout keeps the bus advancing and
        // due replies going out even when no socket is readable.
        timeval wait{0, kPollMs * 1000};
        if (select(0, &readable, nullptr, nullptr, &wait) > 0) {
            if (FD_ISSET(listener, &readable))
                acceptClient();
            for (auto it = clients.begin(); it != clients.end();) {
                if (FD_ISSET(it->socket, &readable) && !readRequests(*it)) {
                    closesocket(it->socket);
                    it = clients.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // The bus advances on every pass, readable or not, so delayed replies go out without
        // waiting for new input.
        bus->advance();
        for (auto it = clients.begin(); it != clients.end();) {
            if (!sendDue(*it)) {
                closesocket(it->socket);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    closeClients();
}

void SimTcpServer::Impl::acceptClient()
{
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return;
    BOOL noDelay = TRUE; // each reply piece leaves as a segment of its own
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    clients.push_back(Client{s, RxBuffer(), {}});
}

// False when the client closed the connection or it failed.
bool SimTcpServer::Impl::readRequests(Client& client)
{
    std::uint8_t buffer[kRxBufferSize];
    client.requests.compact(); // read no more than the receiver can hold
    const int n = recv(client.socket, reinterpret_cast<char*>(buffer),
                       static_cast<int>(kRxBufferSize - client.requests.length()), 0);
    // Zero means the peer closed the connection and a negative value means an error; either way
    // the caller drops the client.
    if (n <= 0)
        return false;
    client.requests.append(buffer, static_cast<std::size_t>(n));
    for (ByteCursor frame = client.requests.takeTcpFrame(false); !frame.empty();
         frame = client.requests.takeTcpFrame(false)) {
        constexpr std::size_t kUnitAt = 6; // behind the MBAP header's ids and length
        // A frame too short to hold the unit id, or one for a unit this server does not stand for,
        // gets no answer at all.
        if (frame.size() <= kUnitAt || !serves(frame.cur[kUnitAt]))
            continue;
        for (SimReplyPiece& piece : bus->handleFrame(ModbusMode::Tcp, {frame.cur, frame.size()}))
            client.pending.push_back(std::move(piece));
    }
    return true;
}

bool SimTcpServer::Impl::sendDue(Client& client)
{
    for (const SimReplyPiece& piece : takeDuePieces(client.pending, bus->now())) {
        const auto& bytes = piece.bytes;
        const int n = send(client.socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
        // A partial send counts as a failure, and run then closes the client.
        if (n != static_cast<int>(bytes.size()))
            return false;
    }
    return true;
}

void SimTcpServer::Impl::closeClients()
{
    for (Client& c : clients)
        closesocket(c.socket);
    clients.clear();
}

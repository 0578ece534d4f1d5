// Client (c) of the transaction benchmark, the floor of this platform: a
// bare Winsock request/reply loop with no Modbus engine. It sends the same
// 12 bytes as the other clients (read 125 holding registers from unit 1,
// transaction id counting up) and reads the 259-byte reply with blocking
// recv calls. Each go of the driver runs one timed loop (BenchLine.h).
//
//   bench_winsock PORT COUNT SECONDS [select|event]
//
// With "select" every recv waits in select() first, up to 150 ms, the way
// the device host's TCP transport receives: the same socket calls as the
// engine, still without the engine. With "event" the socket signals an event
// (WSAEventSelect) and a recv that finds nothing waits for that event, up to
// 150 ms: another way to wait with a time-out, shown for comparison.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <cstring>

#include "BenchLine.h"

namespace {

constexpr int kWarmUp = 200;
constexpr std::uint16_t kQuantity = 125;
constexpr int kRequestSize = 12;
// MBAP header (7), function, byte count, the registers.
constexpr int kReplySize = 7 + 2 + 2 * kQuantity;
// The TCP transport's default receive wait; a reply that takes longer (on a
// busy machine) is waited for again, up to the whole reply limit.
constexpr long kSelectWaitUs = 150000;
constexpr int kReplyLimitMs = 5000;

class WinsockLoop
{
public:
    enum class Wait { Recv, Select, Event };

    explicit WinsockLoop(Wait wait) : m_wait(wait) {}

    ~WinsockLoop()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        if (m_event != nullptr)
            CloseHandle(m_event);
    }

    bool connectTo(std::uint16_t port)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (m_socket == INVALID_SOCKET)
            return false;
        // Requests go out at once, as in every client of the benchmark.
        BOOL noDelay = TRUE;
        setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return false;
        return m_wait != Wait::Event || selectEvent();
    }

    bool transact()
    {
        const std::uint8_t request[kRequestSize] = {
            static_cast<std::uint8_t>(m_transactionId >> 8), static_cast<std::uint8_t>(m_transactionId), 0, 0, 0, 6,
            1, 3, 0, 0, 0, kQuantity};
        if (!sendAll(request, kRequestSize) || !receiveAll(m_reply, kReplySize))
            return false;
        bool fits = m_reply[0] == request[0] && m_reply[1] == request[1] && m_reply[7] == 3
            && m_reply[8] == 2 * kQuantity;
        ++m_transactionId;
        return fits;
    }

private:
    bool sendAll(const std::uint8_t* bytes, int size)
    {
        for (int sent = 0; sent < size;) {
            int n = send(m_socket, reinterpret_cast<const char*>(bytes + sent), size - sent, 0);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    bool receiveAll(std::uint8_t* bytes, int size)
    {
        for (int received = 0; received < size;) {
            if (m_wait == Wait::Select && !waitReadable())
                return false;
            int n = recv(m_socket, reinterpret_cast<char*>(bytes + received), size - received, 0);
            if (n < 0 && m_wait == Wait::Event && WSAGetLastError() == WSAEWOULDBLOCK) {
                if (!waitForEvent())
                    return false;
                continue;
            }
            if (n <= 0)
                return false;
            received += n;
        }
        return true;
    }

    // The socket becomes non-blocking and sets the (auto-reset) event when
    // bytes arrive or the peer closes; a recv that finds nothing re-arms it.
    bool selectEvent()
    {
        m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        return m_event != nullptr && WSAEventSelect(m_socket, m_event, FD_READ | FD_CLOSE) == 0;
    }

    bool waitReadable()
    {
        for (int waited = 0; waited < kReplyLimitMs; waited += kSelectWaitUs / 1000) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(m_socket, &readable);
            timeval wait = {0, kSelectWaitUs};
            const int ready = select(0, &readable, nullptr, nullptr, &wait);
            if (ready != 0)
                return ready == 1;
        }
        return false;
    }

    bool waitForEvent()
    {
        for (int waited = 0; waited < kReplyLimitMs; waited += kSelectWaitUs / 1000) {
            const DWORD result = WaitForSingleObject(m_event, kSelectWaitUs / 1000);
            if (result != WAIT_TIMEOUT)
                return result == WAIT_OBJECT_0;
        }
        return false;
    }

    Wait m_wait;
    SOCKET m_socket = INVALID_SOCKET;
    HANDLE m_event = nullptr;
    std::uint16_t m_transactionId = 0;
    std::uint8_t m_reply[kReplySize] = {};
};

int runLoop(std::uint16_t port, long count, double limit, WinsockLoop::Wait wait)
{
    WinsockLoop loop(wait);
    if (!loop.connectTo(port)) {
        printError("connect", WSAGetLastError());
        return 1;
    }
    for (int i = 0; i < kWarmUp; ++i) {
        if (!loop.transact()) {
            printError("transaction", WSAGetLastError());
            return 1;
        }
    }
    printReady();
    while (waitForGo()) {
        double start = benchSeconds();
        long done = 0;
        double elapsed = 0;
        while (done < count && elapsed < limit) {
            if (!loop.transact()) {
                printError("transaction", WSAGetLastError());
                return 1;
            }
            ++done;
            elapsed = benchSeconds() - start;
        }
        printDone(done, elapsed);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    WinsockLoop::Wait wait = WinsockLoop::Wait::Recv;
    if (argc == 5 && std::strcmp(argv[4], "select") == 0)
        wait = WinsockLoop::Wait::Select;
    else if (argc == 5 && std::strcmp(argv[4], "event") == 0)
        wait = WinsockLoop::Wait::Event;
    bool arity = argc == 4 || (argc == 5 && wait != WinsockLoop::Wait::Recv);
    long port = arity ? parseCount(argv[1]) : 0;
    long count = arity ? parseCount(argv[2]) : 0;
    double limit = arity ? parseSeconds(argv[3]) : 0;
    if (port == 0 || port > 65535 || count == 0 || limit == 0) {
        printError("usage: bench_winsock PORT COUNT SECONDS [select|event]", 0);
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        printError("WSAStartup", 0);
        return 1;
    }
    int result = runLoop(static_cast<std::uint16_t>(port), count, limit, wait);
    WSACleanup();
    return result;
}

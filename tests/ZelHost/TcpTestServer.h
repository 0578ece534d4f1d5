// A small Modbus TCP server on 127.0.0.1, running on its own thread inside
// the test process, that the TCP transport tests control: it can be stopped
// and started again on the same port, close the link after each reply,
// split each reply into two pieces, or stay silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class TcpTestServer
{
public:
    // Listens on a free port.
    TcpTestServer();
    ~TcpTestServer();
    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    bool listening() const { return m_thread.joinable(); }
    int port() const { return m_port; }
    // Closes the listening socket and every link.
    void stop();
    // Listens again on the same port.
    bool start();

    void setCloseAfterReply(bool on) { m_closeAfterReply = on; }
    void setSplitReplies(bool on) { m_splitReplies = on; }
    void setSilent(bool on) { m_silent = on; }

    int accepted() const { return m_accepted; }
    int requests() const { return m_requests; }

private:
    bool listen(int port);
    void serve();
    void serveClient(std::uintptr_t client);

    std::uintptr_t m_listener;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_closeAfterReply{false};
    std::atomic<bool> m_splitReplies{false};
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_requests{0};
};

#pragma once
#include <cstdint>
#include <memory>

#include "tools/simulator/SimBus.h"

// The simulator as a Modbus TCP server on 127.0.0.1, serving every client
// on a thread of its own inside the test process. Reply pieces go out as
// separate sends when they are due, so a split reply reaches the client in
// two segments.
class SimTcpServer
{
public:
    explicit SimTcpServer(std::shared_ptr<SimBus> bus);
    ~SimTcpServer();
    SimTcpServer(const SimTcpServer&) = delete;
    SimTcpServer& operator=(const SimTcpServer&) = delete;

    // Listens on 127.0.0.1 at port (0: a free port the system picks) and
    // starts serving; false when the port cannot be bound. A stopped server
    // can start again, on the same port too.
    bool start(std::uint16_t port = 0);
    // Closes the listening socket and every client, and joins the thread.
    void stop();
    // The port listened on; 0 while stopped.
    std::uint16_t port() const;
    // Closes every client connection accepted so far, as a device that drops
    // its link; the server keeps listening.
    void disconnectClients();
    // From now on the server stands for one network address, 127.0.0.1 at
    // its port: it answers only the devices whose network block names that
    // address, as a device given another network address no longer answers
    // at its old one.
    void answerOnlyAtOwnAddress();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

#pragma once
// A connection to simulated devices in the test process: the simulator's bus
// as the connection's transport, on the library's clock. The connection is
// removed (its thread joined) with the object.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimConnectionBackend.h"
#include "tools/simulator/SimTcpServer.h"

class SimDeviceLine {
public:
    SimDeviceLine()
    {
        m_backend = std::make_shared<SimConnectionBackend>(m_bus);
        // A peer of its own: a connection to an equal peer would be shared.
        static int lines = 0;
        PeerDescriptor peer;
        peer.address = "SIM" + std::to_string(++lines);
        m_backend->setPeer(peer);
        m_connection = ZelConnection::create(m_backend, ModbusMode::Rtu);
        if (m_connection)
            m_connection->setIdlePollPeriodMs(0);
    }
    ~SimDeviceLine()
    {
        if (m_connection)
            ZelConnection::remove(m_connection->id());
    }
    SimDeviceLine(const SimDeviceLine&) = delete;
    SimDeviceLine& operator=(const SimDeviceLine&) = delete;

    const std::shared_ptr<ZelConnection>& connection() const { return m_connection; }
    SimBus& bus() { return *m_bus; }
    // The transport's kind as the connection reports it ("RTU", "TCP" or "WIN").
    void setPeerType(const std::string& type)
    {
        PeerDescriptor peer = m_backend->peer();
        peer.type = type;
        m_backend->setPeer(peer);
    }
    // The line over the simulator's Modbus TCP server on 127.0.0.1, in place
    // of the in-process one: a connection can rebuild its transport there,
    // as it does after a write without reply. Before any device is added.
    bool switchToNetwork()
    {
        m_server = std::make_unique<SimTcpServer>(m_bus);
        if (!m_server->start())
            return false;
        ZelConnection::remove(m_connection->id());
        m_connection = makeTcpConnection("127.0.0.1", m_server->port());
        if (m_connection)
            m_connection->setIdlePollPeriodMs(0);
        return m_connection != nullptr;
    }
    // A network line as the pages show it: the device's host and port. A
    // device moved to that address is found on this connection.
    void showAsNetworkLine(const std::string& host, std::int32_t port)
    {
        m_backend->setPeer(PeerDescriptor{"TCP", host, port, 0});
    }
    // A serial line as the pages show it: its port and speed.
    void showAsSerialLine(const std::string& port, std::int32_t speed)
    {
        PeerDescriptor peer = m_backend->peer();
        peer.type = "RTU";
        peer.address = port;
        peer.speed = speed;
        m_backend->setPeer(peer);
    }

    // A device of that model answering at address, known to the connection;
    // its endpoint id once the connection's thread added it, else 0.
    int32_t addDevice(uint8_t address, uint8_t type = DeviceFixture::kType, uint8_t variant = DeviceFixture::kVariant)
    {
        m_bus->addDevice(DeviceFixture::spec(address, type, variant));
        m_connection->postAddEndpoint(address);
        int32_t endpointId = 0;
        waitFor([&] { return (endpointId = m_connection->endpointIdByAddress(address)) != 0; });
        return endpointId;
    }

    // Polls (real time, up to limitMs) until done(); the result of its last call.
    static bool waitFor(const std::function<bool()>& done, int limitMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Sleep(5);
        }
        return true;
    }

private:
    std::shared_ptr<SimBus> m_bus = std::make_shared<SimBus>();
    std::unique_ptr<SimTcpServer> m_server;
    std::shared_ptr<SimConnectionBackend> m_backend;
    std::shared_ptr<ZelConnection> m_connection;
};

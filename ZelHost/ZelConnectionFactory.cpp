/*
 * Builds connections by transport type. makeConnectionBackend maps "RTU", "TCP" and "WIN" to a
 * backend and returns null for any other type. Each make function hands that backend and its
 * Modbus mode to ZelConnection::create. The emulator's connection uses the "WIN" backend in RTU
 * mode, and its device endpoint is added only when none is found at its address yet.
 */
#include "ZelHost/ZelConnectionFactory.h"

#include "ZelHost/ModbusRtuConnection.h"
#include "ZelHost/ModbusTcpConnection.h"
#include "ZelHost/ModbusWndConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

// The emulator hosts one device, always at this address.
constexpr std::uint8_t kEmulatorDeviceAddress = 87;

} // namespace

std::shared_ptr<ZelConnectionBackend> makeConnectionBackend(const PeerDescriptor& peer)
{
    if (peer.type == "RTU")
        return std::make_shared<win32::ModbusRtuConnection>(peer);
    if (peer.type == "TCP")
        return std::make_shared<win32::ModbusTcpConnection>(peer);
    if (peer.type == "WIN")
        return std::make_shared<win32::ModbusWndConnection>(peer);
    return nullptr;
}

std::shared_ptr<ZelConnection> makeTcpConnection(const std::string& host, std::int32_t port)
{
    // TCP fills the port and leaves the last field 0; RTU leaves the port 0 and puts the baud rate
    // last.
    return ZelConnection::create(makeConnectionBackend(PeerDescriptor{"TCP", host, port, 0}), ModbusMode::Tcp);
}

std::shared_ptr<ZelConnection> makeRtuConnection(const std::string& portName, std::int32_t baud)
{
    return ZelConnection::create(makeConnectionBackend(PeerDescriptor{"RTU", portName, 0, baud}), ModbusMode::Rtu);
}

std::shared_ptr<ZelConnection> makeEmulatorConnection()
{
    std::shared_ptr<ZelConnection> connection =
        ZelConnection::create(makeConnectionBackend(PeerDescriptor{"WIN", std::string(), 0, 0}), ModbusMode::Rtu);
    // An existing connection keeps its live device and its image.
    if (connection && connection->endpointIdByAddress(kEmulatorDeviceAddress) == 0)
        connection->addEndpoint(std::make_shared<ZelEndpointBackend>(connection->id(), kEmulatorDeviceAddress));
    return connection;
}

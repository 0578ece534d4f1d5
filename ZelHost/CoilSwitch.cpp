/*
 * Queues a SETCOIL command at the front of the endpoint's connection, refusing when the endpoint's
 * address is 0 or the connection is stopping or exited.
 */
#include "ZelHost/CoilSwitch.h"

#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/ZelConnection.h"

bool setCoil(std::int32_t endpointId, std::uint16_t coil, std::uint8_t value)
{
    std::shared_ptr<ZelConnection> connection = ZelConnection::findByEndpoint(endpointId);
    if (!connection)
        return false;
    std::uint8_t address = connection->addressOfEndpoint(endpointId);
    std::int32_t state = connection->runState();
    if (address == 0 || state == ZelConnection::kStopping || state == ZelConnection::kExited)
        return false;
    // For example SETCOIL@5(3,1).
    connection->postCommandFront(addressedPairText("SETCOIL", address, coil, value));
    return true;
}

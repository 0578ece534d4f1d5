/*
 * Keeps a connection's device entries by address; copying replays the add for each address of the
 * other connection.
 */
#include "ZelConfig/DeviceEntries.h"

#include <memory>

#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

std::int32_t addDeviceEntry(ZelConnection& connection, std::uint8_t address)
{
    const std::int32_t existing = connection.endpointIdByAddress(address);
    // An id of 0 means no entry, so a repeated add returns the id already given.
    if (existing != 0)
        return existing;
    return connection.addEndpoint(std::make_shared<ZelEndpointBackend>(connection.id(), address));
}

void removeDeviceEntry(ZelConnection& connection, std::uint8_t address)
{
    connection.dropEndpoint(address);
}

void copyDeviceEntries(const ZelConnection& from, ZelConnection& to)
{
    for (const std::int32_t endpointId : from.endpointIds()) {
        const std::uint8_t address = from.addressOfEndpoint(endpointId);
        // Endpoints at address 0 are skipped.
        if (address != 0)
            addDeviceEntry(to, address);
    }
}

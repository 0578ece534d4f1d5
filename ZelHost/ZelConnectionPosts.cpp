/*
 * Builds device commands as text and queues them on the connection. Most go to the main command
 * queue, string reads go to the background queue, and configuration reads go to their own queue.
 */
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/ZelConnection.h"

// The posting builders of the user interface, the workers and the
// collectors: each turns an endpoint id into the device's Modbus address and
// queues the command text.

void ZelConnection::postConnect()
{
    postCommand("CONNECT");
}

void ZelConnection::postDisconnect()
{
    postCommand("DISCONNECT");
}

void ZelConnection::postRemoveEndpoint(std::uint8_t address)
{
    // Address 0 names no device, so nothing is posted.
    if (address != 0)
        postCommand(addressedText("DEL_EP", address));
}

void ZelConnection::postReadConfigs(std::int32_t endpointId, int mask)
{
    // An id with no address (0) is dropped silently; the log page builder keeps the same rule.
    if (std::uint8_t address = addressOfEndpoint(endpointId))
        postConfigRead(addressedIndexText("?CONFIGS", address, mask));
}

bool ZelConnection::postReadString(std::int32_t endpointId, int stringId)
{
    // Unlike the void builders, these return false when the id has no address or posting is
    // closed, so the caller learns the command was not queued.
    std::uint8_t address = addressOfEndpoint(endpointId);
    if (address == 0 || !postAllowed())
        return false;
    postBackgroundCommand(addressedIndexText("?STR", address, stringId));
    return true;
}

bool ZelConnection::postReadMemory(std::int32_t endpointId, std::uint16_t memoryAddress, int length)
{
    std::uint8_t address = addressOfEndpoint(endpointId);
    if (address == 0 || !postAllowed())
        return false;
    postCommand(addressedPairText("?MEM", address, memoryAddress, length));
    return true;
}

void ZelConnection::postReadLogPage(std::int32_t endpointId, std::uint16_t page)
{
    if (std::uint8_t address = addressOfEndpoint(endpointId))
        postCommand(addressedIndexText("?LOG", address, page));
}

void ZelConnection::postResetEndpoint(std::uint8_t address, int mode)
{
    // The address is passed on as given, with no check against 0.
    postCommand(addressedIndexText("RESET_EP", address, mode));
}

#pragma once
#include <cstdint>
#include <vector>

#include "ZelHost/IdentityBlocks.h"

// One device on a connection: its identity and the image of its memory.
// All fields are guarded by the owning connection's mutex.
class ZelEndpointBackend
{
public:
    ZelEndpointBackend(std::int32_t connectionId, std::uint8_t address)
        : m_connectionId(connectionId), m_modbusAddress(address)
    {
    }

    std::int32_t m_connectionId;
    std::int32_t m_endpointId = 0; // assigned by ZelConnection::addEndpoint
    std::uint8_t m_modbusAddress;

    HdrBlock m_header;

    // The PDU of the last reply from this device; a synchronous transaction
    // empties it before it sends and waits for it to be filled again.
    std::vector<std::uint8_t> m_replyBuffer;
};

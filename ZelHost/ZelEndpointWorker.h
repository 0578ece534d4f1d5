#pragma once
#include <cstdint>
#include <map>

#include "ZelHost/ZelConnectionWorker.h"

// A worker that serves the devices of its connection one per tick, in
// address order, round robin.
class ZelEndpointWorker : public ZelConnectionWorker
{
public:
    void onEndpointAdded(std::uint8_t address, std::int32_t endpointId) override;
    void onEndpointRemoved(std::uint8_t address, std::int32_t endpointId) override;
    // Serves the next device after the one served last.
    void tick() override;

protected:
    virtual void processEndpoint(std::int32_t endpointId) = 0;

    // Modbus address -> endpoint id.
    std::map<std::uint8_t, std::int32_t> m_endpoints;
    // The address served last.
    std::int32_t m_cursor = 0;
};

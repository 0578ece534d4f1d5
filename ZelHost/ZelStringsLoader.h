#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "ZelHost/ZelEndpointWorker.h"

// Reads every device's text strings in the background, one "?STR" per tick
// and device, round robin over the devices. Once every string of a device
// was asked for, it asks again, slower, for the first one still missing:
// a string whose check byte failed is read again, one the device refused
// is not.
class ZelStringsLoader : public ZelEndpointWorker
{
public:
    static constexpr std::int32_t kPeriodMs = 200;
    static constexpr std::int32_t kRetryPeriodMs = 700;
    // Input registers read once for every new device (3, or 4 for a model
    // with a GSM unit); their values only land in the register cache.
    static constexpr std::uint16_t kDeviceInfoRegister = 920;

    ZelStringsLoader();

    void onEndpointAdded(std::uint8_t address, std::int32_t endpointId) override;
    void onEndpointRemoved(std::uint8_t address, std::int32_t endpointId) override;

protected:
    void processEndpoint(std::int32_t endpointId) override;

private:
    struct StringLoad
    {
        std::int32_t endpointId = 0;
        std::vector<std::int32_t> ids; // in reading order
        std::size_t next = 0;          // the first id not asked for yet
    };

    void postDeviceInfoRead(std::int32_t endpointId);

    std::map<std::uint8_t, StringLoad> m_loads;
};

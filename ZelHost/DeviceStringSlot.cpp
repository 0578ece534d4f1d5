#include "ZelHost/DeviceStringSlot.h"

namespace {

struct SlotRange {
    std::int32_t first;
    std::int32_t last;
    std::uint8_t byteSize;
};

constexpr SlotRange kSlots[] = {
    {11, 11, 64},    // device description
    {12, 12, 40},
    {21, 32, 32},    // input names
    {41, 48, 32},    // output names
    {71, 90, 64},    // alarm rule messages
    {101, 101, 20},
    {102, 102, 16},
    {103, 104, 48},
    {105, 106, 20},
    {107, 107, 120},
    {111, 113, 24},  // SIM
    {150, 150, 24},
    {151, 158, 24},
    {171, 172, 24},  // NTP, SNMP
    {173, 175, 20},  // SNMP
    {176, 176, 24},  // MQTT
};

} // namespace

DeviceStringSlot deviceStringSlot(std::int32_t id)
{
    for (const SlotRange& slot : kSlots) {
        if (id >= slot.first && id <= slot.last)
            return {true, slot.byteSize};
    }
    return {};
}

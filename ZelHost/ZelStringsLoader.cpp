/*
 * Reads each device's model strings in the background, one request per device on each tick of the
 * worker. A device that is added gets a fresh load state, kept by Modbus address and erased on
 * removal, and a one-off queued read of its device-info input registers. processEndpoint first
 * walks the model's string ids in order. After the last id has been asked for, it switches the
 * worker to the slower retry period and asks again for the first id that is still missing and may
 * still exist.
 */
#include "ZelHost/ZelStringsLoader.h"

#include "ZelHost/DeviceModel.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

constexpr std::uint16_t kDeviceInfoCount = 3;
constexpr std::uint16_t kDeviceInfoCountWithGsm = 4;

} // namespace

ZelStringsLoader::ZelStringsLoader()
{
    setPeriod(kPeriodMs);
}

void ZelStringsLoader::onEndpointAdded(std::uint8_t address, std::int32_t endpointId)
{
    ZelEndpointWorker::onEndpointAdded(address, endpointId);
    // Replaces any earlier load at this address, so a device added again starts its id list from
    // the beginning.
    m_loads[address] = StringLoad{endpointId, {}, 0};
    postDeviceInfoRead(endpointId);
}

// Sent by the connection's thread as a one-time queued request: this may
// run on any thread, and must not wait for the device.
void ZelStringsLoader::postDeviceInfoRead(std::int32_t endpointId)
{
    // The register count is 4 for an endpoint with the GSM capability and 3 otherwise.
    const std::uint16_t count =
        ZelEndpoint(endpointId).hasCapability(DeviceCapability::kGsm) ? kDeviceInfoCountWithGsm : kDeviceInfoCount;
    RequestPacket packet = makeReadInputRegistersPacket(kDeviceInfoRegister, count);
    packet.repeats = 1;
    enqueuePacket(endpointId, packet, true);
}

void ZelStringsLoader::onEndpointRemoved(std::uint8_t address, std::int32_t endpointId)
{
    ZelEndpointWorker::onEndpointRemoved(address, endpointId);
    m_loads.erase(address);
}

void ZelStringsLoader::processEndpoint(std::int32_t endpointId)
{
    const std::shared_ptr<ZelConnection> c = connection();
    const ZelEndpoint endpoint(endpointId);
    const HdrBlock header = endpoint.header();
    if (!c || !header.isValid())
        return;
    StringLoad& load = m_loads[endpoint.modbusAddress()];
    load.endpointId = endpointId;
    // The id list comes from the header's model code, and only once a header is valid; it is
    // refilled only while the list is empty.
    if (load.ids.empty()) {
        load.ids = stringIdsForModel(header.modelCode());
        load.next = 0;
    }
    if (load.next < load.ids.size()) {
        c->postReadString(endpointId, load.ids[load.next++]);
        return;
    }
    // The period belongs to the worker rather than to one device, so the first device to finish
    // its first pass slows the whole round robin.
    if (periodMs() != kRetryPeriodMs)
        setPeriod(kRetryPeriodMs);
    for (std::int32_t id : load.ids) {
        if (!endpoint.hasString(id) && endpoint.mayHaveString(id)) {
            c->postReadString(endpointId, id);
            return;
        }
    }
}

/*
 * Builds the refusal texts for address clashes from the open connections. Each check looks up the
 * endpoint id at a Modbus address and treats 0, or the device's own id, as free.
 * factoryPlaceTakenText takes the address and IP address from the factory block read from the
 * device; for a full reset it hands them to networkAddressTakenText. That function searches the
 * open TCP connections for the one at the same host and port. The text names the other device when
 * its name is known, else speaks of another device.
 */
#include "ZelConfig/DeviceAddressCheck.h"

#include <memory>

#include "ZelConfig/ValueText.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/Format.h"
#include "qv4/core/StringRef.h"

namespace {

std::wstring decimal(std::int64_t value)
{
    return std::to_wstring(value);
}

bool isSameDevice(std::int32_t a, std::int32_t b)
{
    const ZelEndpoint first(a);
    const ZelEndpoint second(b);
    // Both headers must have been read. An entry whose header is unread counts as another device,
    // so the save is refused.
    return first.isBlockRead(HdrBlock::kRegister) && second.isBlockRead(HdrBlock::kRegister) &&
           first.header().serial() == second.header().serial();
}

} // namespace

std::wstring modbusAddressTakenText(const ZelConnection& connection, std::uint8_t address, std::int32_t endpointId)
{
    const std::int32_t other = connection.endpointIdByAddress(address);
    // 0 means no entry at that address.
    if (other == 0 || other == endpointId)
        return {};
    const std::wstring name = ZelEndpoint(other).deviceName();
    if (name.empty())
        return qv4::format(L"Адрес Modbus %1 занят другим устройством этого соединения", decimal(address));
    return qv4::format(L"Адрес Modbus %1 занят устройством «%2» этого соединения", decimal(address), name);
}

std::wstring factoryPlaceTakenText(const ZelConnection& connection, std::int32_t endpointId, bool full)
{
    const ZelEndpoint device(endpointId);
    const FactBlock factory = device.factoryBlock();
    if (!factory.isLoaded())
        return {};
    const std::uint8_t address = factory.modbusAddress();
    const std::int32_t other = connection.endpointIdByAddress(address);
    if (other != 0 && other != endpointId) {
        const std::wstring name = ZelEndpoint(other).deviceName();
        if (name.empty())
            return qv4::format(L"Заводской адрес Modbus %1 занят другим устройством этого соединения",
                               decimal(address));
        return qv4::format(L"Заводской адрес Modbus %1 занят устройством «%2» этого соединения", decimal(address),
                           name);
    }
    // Without a full reset, or with the device's network block unread, only the device's own
    // connection is checked.
    if (!full || !device.isBlockRead(TcpBlock::kRegister))
        return {};
    // The port comes from a default-constructed TcpBlock, not from the block read from the device.
    return networkAddressTakenText(qv4::StringRef(ipv4Text(factory.ip())).toString(), TcpBlock().port(), address,
                                   endpointId);
}

std::wstring networkAddressTakenText(const std::string& host, std::int32_t port, std::uint8_t address,
                                     std::int32_t endpointId)
{
    for (const std::shared_ptr<ZelConnection>& there : ZelConnection::all()) {
        const PeerDescriptor peer = there->peer();
        // A connection matches only by type "TCP" and by exact equality of the address text and
        // the port.
        if (peer.type != "TCP" || peer.address != host || peer.port != port)
            continue;
        const std::int32_t other = there->endpointIdByAddress(address);
        // The first connection at host and port decides; later ones are not looked at.
        if (other == 0 || other == endpointId || isSameDevice(other, endpointId))
            return {};
        const std::wstring where = qv4::format(L"%1:%2", qv4::StringRef(host).toWString(), decimal(port));
        const std::wstring name = ZelEndpoint(other).deviceName();
        if (name.empty())
            return qv4::format(L"По адресу %1 уже есть другое устройство с адресом Modbus %2", where, decimal(address));
        return qv4::format(L"По адресу %1 уже есть устройство «%2» с адресом Modbus %3", where, name, decimal(address));
    }
    return {};
}

/*
 * Gives the pages read-only views of one device, found by its endpoint id. Each accessor takes a
 * ZelEndpointLock on m_endpointId. If the lock holds, it copies the block or value out of the
 * backend entry; otherwise it returns a fixed default. Callers get snapshots that stay usable
 * after the device is gone, but two calls may see different images. The texts and the capability
 * check go through header() and the model found by its model code. endpointIdOf maps a connection
 * id and Modbus address back to an endpoint id.
 */
#include "ZelHost/ZelEndpoint.h"

#include "ZelHost/DeviceNameText.h"
#include "ZelHost/SerialNumber.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionRegistry.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointLock.h"
#include "qv4/core/StringRef.h"

namespace {

// What the accessors give for a device that is gone. They differ from the
// image's reset values, so the pages can tell "no device" from "not read
// yet".
constexpr HdrBlock::Bytes kUnknownHeader = {0, 0, 0, 0, 0xFF, 0xFF}; // no model
constexpr GenBlock::Bytes kUnknownGeneral = {0x00, 0x05, 0x14, 0x05, 0x02, 0x00};
constexpr FactBlock::Bytes kUnknownFactory = {'Z', 'E', 'L', 0xFF, 0, 0, 0, 0, 0x00, 0xFF,
                                              0xC0, 0xA8, 0x01, 0xF0, 0x26, 0xC3, 0x57, 0, 0, 0};
constexpr HwareBlock::Bytes kUnknownHardware = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0xFF, 0xFF};
// Each default is a full byte image. Braces with fewer values, as for servers, security and sim,
// leave the remaining bytes zero.
constexpr SrvBlock::Bytes kUnknownServers = {0xFE};
constexpr SecBlock::Bytes kUnknownSecurity = {0xFE};
constexpr SimBlock::Bytes kUnknownSim = {0x7F};
constexpr InCfgBlock::Bytes kUnknownInput = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr AlgCfgBlock::Bytes kUnknownAlgorithm = {0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0, 0};

// Builds a block by replacing its whole byte image, so nothing of the block's own initial state
// remains.
template <typename Block>
Block blockOf(const typename Block::Bytes& bytes)
{
    Block block;
    block.bytes() = bytes;
    return block;
}

std::wstring wide(const std::string& narrow)
{
    return qv4::StringRef(narrow).toWString();
}

} // namespace

HdrBlock ZelEndpoint::header() const
{
    // The default is built first, so a lock that fails still returns the unknown header. The copy
    // of the image is taken while the lock is held.
    HdrBlock block = blockOf<HdrBlock>(kUnknownHeader);
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_header;
    return block;
}

GenBlock ZelEndpoint::generalConfig() const
{
    GenBlock block = blockOf<GenBlock>(kUnknownGeneral);
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_general;
    return block;
}

FactBlock ZelEndpoint::factoryBlock() const
{
    FactBlock block = blockOf<FactBlock>(kUnknownFactory);
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_factory;
    return block;
}

HwareBlock ZelEndpoint::hardwareConfig() const
{
    HwareBlock block = blockOf<HwareBlock>(kUnknownHardware);
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_hardware;
    return block;
}

TcpBlock ZelEndpoint::ethernet() const
{
    // Empty braces value-initialise the bytes, so a gone device reads as an all-zero Ethernet
    // block, unlike the fixed defaults of the other blocks.
    TcpBlock block = blockOf<TcpBlock>({});
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_ethernet;
    return block;
}

SrvBlock ZelEndpoint::servers() const
{
    SrvBlock block = blockOf<SrvBlock>(kUnknownServers);
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_servers;
    return block;
}

SecBlock ZelEndpoint::security() const
{
    SecBlock block = blockOf<SecBlock>(kUnknownSecurity);
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_security;
    return block;
}

SimBlock ZelEndpoint::sim() const
{
    SimBlock block = blockOf<SimBlock>(kUnknownSim);
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_sim;
    return block;
}

InCfgBlock ZelEndpoint::inputConfig(int index) const
{
    InCfgBlock block = blockOf<InCfgBlock>(kUnknownInput);
    // An index outside 0 to inputCount() - 1 returns the unknown default without taking the lock.
    if (!isInputIndexValid(index))
        return block;
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_inputs[index];
    return block;
}

AlgCfgBlock ZelEndpoint::algorithm(int index) const
{
    AlgCfgBlock block = blockOf<AlgCfgBlock>(kUnknownAlgorithm);
    if (index < 0 || index >= algorithmCount())
        return block;
    ZelEndpointLock lock(m_endpointId);
    if (lock)
        block = lock.endpoint()->m_algorithms[index];
    return block;
}

bool ZelEndpoint::clock(RtcBlock& clock, bool* stopped) const
{
    ZelEndpointLock lock(m_endpointId);
    if (!lock)
        return false;
    const ZelEndpointBackend& endpoint = *lock.endpoint();
    // stopped is filled whenever the endpoint exists, even when the clock is unusable and false is
    // returned. clock is left untouched on every false return.
    if (stopped != nullptr)
        *stopped = endpoint.m_clockStopped;
    if (!endpoint.m_clock.isUsable())
        return false;
    clock = endpoint.m_clock;
    return true;
}

std::shared_ptr<ZelConnection> ZelEndpoint::connection() const
{
    ZelEndpointLock lock(m_endpointId);
    return lock ? lock.connection() : nullptr;
}

std::uint8_t ZelEndpoint::modbusAddress() const
{
    ZelEndpointLock lock(m_endpointId);
    // A gone device gives kNoAddress here.
    return lock ? lock.endpoint()->m_modbusAddress : kNoAddress;
}

const DeviceModel& ZelEndpoint::model() const
{
    // Goes through header(), so for a gone device the lookup uses the model code of
    // kUnknownHeader.
    return findDeviceModel(header().modelCode());
}

std::wstring ZelEndpoint::modelName() const
{
    HdrBlock h = header();
    // A header in state none, or with a model type of 0, gives an empty name and no table lookup.
    if (h.state() == HdrBlock::kStateNone || h.modelCode().type == 0)
        return {};
    return findDeviceModel(h.modelCode()).m_name;
}

std::wstring ZelEndpoint::deviceName() const
{
    HdrBlock h = header();
    return h.state() != HdrBlock::kStateNone ? deviceNameText(h.name()) : std::wstring();
}

std::wstring ZelEndpoint::extraInfoText() const
{
    return {};
}

std::wstring ZelEndpoint::serialText() const
{
    HdrBlock h = header();
    // Each text getter copies the header separately, so texts built from several calls may come
    // from different reads.
    return h.isValid() ? wide(formatSerialNumber(h.serial())) : std::wstring();
}

std::wstring ZelEndpoint::uploadedText() const
{
    HdrBlock h = header();
    if (h.state() == HdrBlock::kStateNone || h.uploadDate() == 0)
        return {};
    // An upload date of 0 gives an empty text.
    return wide(formatPackedTime(h.uploadDate()).cStr());
}

std::string ZelEndpoint::inputName(int index, std::string fallback) const
{
    if (!isInputIndexValid(index))
        return fallback;
    ZelEndpointLock lock(m_endpointId);
    // Returns the stored name while the device exists; otherwise returns the caller's fallback.
    return lock ? lock.endpoint()->m_inputs[index].name() : fallback;
}

bool ZelEndpoint::hasCapability(std::uint32_t mask) const
{
    HdrBlock h = header();
    // An invalid header answers false for every mask before the model table is consulted.
    return h.isValid() && findDeviceModel(h.modelCode()).hasCapability(mask);
}

bool ZelEndpoint::isBlockRead(std::uint16_t firstRegister) const
{
    ZelEndpointLock lock(m_endpointId);
    return lock && lock.endpoint()->isBlockRead(firstRegister);
}

bool ZelEndpoint::isInputRead(int index) const
{
    // Input k's block starts at InCfgBlock::kFirstRegister + k. A bad index gives false without
    // taking a lock.
    return isInputIndexValid(index) && isBlockRead(static_cast<std::uint16_t>(InCfgBlock::kFirstRegister + index));
}

bool ZelEndpoint::isAlgorithmRead(int index) const
{
    return index >= 0 && index < algorithmCount()
        && isBlockRead(static_cast<std::uint16_t>(AlgCfgBlock::kFirstRegister + index));
}

std::uint32_t ZelEndpoint::readRevision() const
{
    ZelEndpointLock lock(m_endpointId);
    // This and the other revision getters give 0 for a gone device.
    return lock ? lock.endpoint()->readRevision() : 0;
}

std::uint32_t ZelEndpoint::blockReadRevision(std::uint16_t firstRegister) const
{
    ZelEndpointLock lock(m_endpointId);
    return lock ? lock.endpoint()->blockReadRevision(firstRegister) : 0;
}

std::uint32_t ZelEndpoint::stringReadRevision(std::int32_t id) const
{
    ZelEndpointLock lock(m_endpointId);
    return lock ? lock.endpoint()->stringReadRevision(id) : 0;
}

int ZelEndpoint::configsToReread() const
{
    ZelEndpointLock lock(m_endpointId);
    return lock ? lock.endpoint()->configsToReread() : 0;
}

bool ZelEndpoint::isInputConfigured(int index) const
{
    if (!isInputIndexValid(index))
        return false;
    ZelEndpointLock lock(m_endpointId);
    if (!lock)
        return false;
    const ZelEndpointBackend& endpoint = *lock.endpoint();
    // The model comes from the same entry's header under the same lock, so the check and the model
    // belong to one image.
    return endpoint.m_inputs[index].isLoaded(index, findDeviceModel(endpoint.m_header.modelCode()));
}

bool ZelEndpoint::isAlgorithmLoaded(int index) const
{
    if (index < 0 || index >= algorithmCount())
        return false;
    ZelEndpointLock lock(m_endpointId);
    if (!lock)
        return false;
    const ZelEndpointBackend& endpoint = *lock.endpoint();
    return endpoint.m_algorithms[index].isLoaded(index, findDeviceModel(endpoint.m_header.modelCode()));
}

bool ZelEndpoint::isApproximationLoaded() const
{
    ZelEndpointLock lock(m_endpointId);
    return lock && lock.endpoint()->m_approximation.isLoaded();
}

bool ZelEndpoint::isInputIndexValid(int index)
{
    return index >= 0 && index < inputCount();
}

int ZelEndpoint::inputCount()
{
    return ZelEndpointBackend::kInputCount;
}

int ZelEndpoint::algorithmCount()
{
    return ZelEndpointBackend::kAlgorithmCount;
}

std::int32_t ZelEndpoint::endpointIdOf(std::int32_t connectionId, std::uint8_t address)
{
    // A connection's thread holds its own mutex and must not take another
    // connection's: there it sees only its own devices.
    if (ZelConnection* own = zelThreadConnection())
        return own->id() == connectionId ? own->endpointIdByAddress(address) : 0;
    // From any other thread the connection is found by id, and 0 is returned when no connection
    // has that id.
    std::shared_ptr<ZelConnection> connection = ZelConnection::findById(connectionId);
    return connection ? connection->endpointIdByAddress(address) : 0;
}

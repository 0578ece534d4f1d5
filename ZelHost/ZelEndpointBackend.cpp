#include "ZelHost/ZelEndpointBackend.h"

namespace {

// The holding registers of the configuration blocks (header to factory
// block); they arrive only as whole blocks.
constexpr std::uint16_t kFirstBlockRegister = 2000;
constexpr std::uint16_t kLastBlockRegister = 3999;

// Reset values: each fails its block's "loaded" test. The header state
// 0xFF, the security byte 0xFE and the SIM byte 0x7F also tell a reset
// image from the accessors' unknown values, which the pages see for a
// device that is gone.
constexpr std::uint8_t kHeaderStateReset = 0xFF;
constexpr std::uint8_t kServersModeReset = 0xFF;
constexpr std::uint8_t kSecurityReset = 0xFE;
constexpr std::uint8_t kSimPinReset = 0x7F;

constexpr GenBlock::Bytes kGeneralReset = {0x00, 0x05, 0x14, 0x05, 0x02, 0x90};
constexpr HwareBlock::Bytes kHardwareReset = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFF};
constexpr InCfgBlock::Bytes kInputReset = {0, 0, 0, 0, 0, 0, 0, 0, '?', 0xFF};
constexpr AlgCfgBlock::Bytes kAlgorithmReset = {0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
                                                0x00, 0x00, 0x00, 0x00, 0xFF, 0x1F, 0x00, 0x00};

TcpBlock ethernetReset()
{
    TcpBlock block; // the type default, which has no MAC address, without an IP address
    block.setIp({0xFF, 0xFF, 0xFF, 0xFF});
    return block;
}

} // namespace

ZelEndpointBackend::ZelEndpointBackend(std::int32_t connectionId, std::uint8_t address)
    : m_connectionId(connectionId), m_modbusAddress(address)
{
    resetImage();
}

ZelEndpointBackend::~ZelEndpointBackend() = default;

void ZelEndpointBackend::resetImage()
{
    m_header.bytes().fill(0);
    m_header.setState(kHeaderStateReset);
    m_general.bytes() = kGeneralReset;
    // Only the signature is spoiled: the factory settings read before stay.
    m_factory.bytes()[0] = 0;
    m_hardware.bytes() = kHardwareReset;
    m_ethernet = ethernetReset();
    m_servers = SrvBlock();
    m_servers.setMode(kServersModeReset);
    m_security = SecBlock();
    m_security.bytes()[0] = kSecurityReset;
    m_sim = SimBlock();
    m_sim.bytes()[0] = kSimPinReset;
    m_approximation.bytes().fill(0xFF);
    for (InCfgBlock& input : m_inputs)
        input.bytes() = kInputReset;
    for (AlgCfgBlock& algorithm : m_algorithms)
        algorithm.bytes() = kAlgorithmReset;

    m_replyBuffer.clear();
    for (RegisterCache& cache : m_registerCache)
        cache.clear();
    m_strings.clear();
    m_unreadableStrings.clear();
    m_clock = RtcBlock();
    m_clockStopped = false;
}

void ZelEndpointBackend::storeRegister(RegisterKind kind, std::uint16_t reg, std::uint16_t value, std::uint32_t tick)
{
    if (kind == RegisterKind::HoldingRegister && reg >= kFirstBlockRegister && reg <= kLastBlockRegister)
        return;
    m_registerCache[static_cast<std::size_t>(kind)][reg] = CachedRegister{value, tick};
}

void ZelEndpointBackend::storeString(std::int32_t id, std::wstring text)
{
    m_strings[id] = std::move(text);
    m_unreadableStrings.erase(id);
}

void ZelEndpointBackend::markStringUnreadable(std::int32_t id)
{
    m_strings.erase(id);
    m_unreadableStrings.insert(id);
}

void ZelEndpointBackend::markStringUnsupported(std::int32_t id)
{
    m_strings[id] = std::wstring(unsupportedStringMarker);
    m_unreadableStrings.erase(id);
}

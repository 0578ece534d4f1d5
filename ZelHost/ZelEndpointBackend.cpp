/*
 * Keeps one device's memory image and the record of which parts of it came from the device.
 * resetImage writes each block's reset bytes, empties the caches and strings, forgets every read
 * mark and bumps the read revision once. The mark and store methods then set or clear per-block
 * and per-string marks, bumping the revision only when a mark appears or disappears. Blocks owed a
 * reread after a failed write sit in their own set, which the reset leaves alone and only
 * markBlockRead clears. storeRegister feeds the per-kind register caches but skips the holding
 * registers that the blocks occupy.
 */
#include "ZelHost/ZelEndpointBackend.h"

#include "ZelHost/ConfigBlockMask.h"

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
    // The reset bumps the read revision from 0 to 1, so every revision stored later is at least 2
    // and 0 can mean not read.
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
    m_readBlocks.clear();
    m_readStrings.clear();
    // One bump covers the whole reset, even when nothing had been read.
    noteReadChange();
}

void ZelEndpointBackend::markBlockRead(std::uint16_t firstRegister)
{
    m_blocksToReread.erase(firstRegister);
    // Bumping before storing makes the stored revision equal the new readRevision: at revision 5,
    // reading block 2200 sets both to 6, and reading it again leaves 6 in place.
    if (m_readBlocks.count(firstRegister) == 0) {
        noteReadChange();
        m_readBlocks[firstRegister] = m_readRevision;
    }
}

void ZelEndpointBackend::markBlockUnread(std::uint16_t firstRegister)
{
    if (m_readBlocks.erase(firstRegister) != 0)
        noteReadChange();
}

void ZelEndpointBackend::markBlockToReread(std::uint16_t firstRegister)
{
    markBlockUnread(firstRegister);
    m_blocksToReread.insert(firstRegister);
}

int ZelEndpointBackend::configsToReread() const
{
    int mask = 0;
    // Registers with no config block kind add nothing, and several registers of one kind set the
    // same bit.
    for (std::uint16_t firstRegister : m_blocksToReread) {
        if (const ConfigBlockKind* kind = findConfigBlockKindAt(firstRegister))
            mask |= kind->bit;
    }
    return mask;
}

std::uint32_t ZelEndpointBackend::blockReadRevision(std::uint16_t firstRegister) const
{
    const auto found = m_readBlocks.find(firstRegister);
    return found != m_readBlocks.end() ? found->second : 0;
}

std::uint32_t ZelEndpointBackend::stringReadRevision(std::int32_t id) const
{
    const auto found = m_readStrings.find(id);
    return found != m_readStrings.end() ? found->second : 0;
}

void ZelEndpointBackend::storeRegister(RegisterKind kind, std::uint16_t reg, std::uint16_t value, std::uint32_t tick)
{
    // Only holding registers in the block range are dropped; a coil or input register with the
    // same number is still cached.
    if (kind == RegisterKind::HoldingRegister && reg >= kFirstBlockRegister && reg <= kLastBlockRegister)
        return;
    m_registerCache[static_cast<std::size_t>(kind)][reg] = CachedRegister{value, tick};
}

void ZelEndpointBackend::storeString(std::int32_t id, std::wstring text)
{
    const auto [stored, added] = m_strings.insert_or_assign(id, std::move(text));
    // Replacing the text of a string already marked read keeps its old revision.
    if (added || m_readStrings.count(id) == 0) {
        noteReadChange();
        m_readStrings[id] = m_readRevision;
    }
    m_unreadableStrings.erase(id);
}

void ZelEndpointBackend::markStringUnreadable(std::int32_t id)
{
    // The insert must follow the unmarking, since markStringUnread removes the id from the
    // unreadable set.
    markStringUnread(id);
    m_unreadableStrings.insert(id);
}

void ZelEndpointBackend::markStringUnsupported(std::int32_t id)
{
    // Going through storeString makes the marker count as read, with its own revision, and clears
    // any unreadable mark.
    storeString(id, std::wstring(unsupportedStringMarker));
}

void ZelEndpointBackend::markStringUnread(std::int32_t id)
{
    // The sum, not ||, makes both erases run; one bump covers removing the text, the mark or both.
    if (m_strings.erase(id) + m_readStrings.erase(id) != 0)
        noteReadChange();
    m_unreadableStrings.erase(id);
}

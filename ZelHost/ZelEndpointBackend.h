#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZelHost/AlgCfgBlock.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/InputBlocks.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/RegisterCache.h"
#include "ZelHost/RtcBlock.h"
#include "ZelHost/SecBlock.h"
#include "ZelHost/SimBlock.h"

class ZelLogCollector;
class ZelEventCollector;

// The text stored for a string that the device refused to give (an
// exception reply to its read): the strings loader does not ask again.
inline constexpr std::wstring_view unsupportedStringMarker{L"\x0B\x7F\x01", 3};

// One device on a connection: its identity and the image of its memory,
// filled only from the device's replies to reads and from the writes it
// accepted. The image knows which blocks and strings it holds from the
// device: a block not read since the last reset keeps only filler bytes,
// and nothing may be built on it.
//
// All fields are guarded by the owning connection's recursive mutex; the
// user interface reads them only through ZelEndpoint.
class ZelEndpointBackend
{
public:
    static constexpr int kInputCount = 16;
    static constexpr int kAlgorithmCount = 24;
    static constexpr std::uint8_t kDefaultMemoryReadChunk = 80;

    // The image starts in its nothing-read-yet state.
    ZelEndpointBackend(std::int32_t connectionId, std::uint8_t address);
    ~ZelEndpointBackend();
    ZelEndpointBackend(const ZelEndpointBackend&) = delete;
    ZelEndpointBackend& operator=(const ZelEndpointBackend&) = delete;

    // Puts every block into a state that fails its "loaded" test and marks
    // it unread, so that the configuration reader reads it again, and
    // forgets the reply buffer, the register caches, the strings and the
    // clock. Identity, collectors and the memory read chunk stay.
    void resetImage();

    // Blocks by their first register (1 for the clock): whether the image
    // holds the device's bytes, read or accepted by it since the last reset.
    void markBlockRead(std::uint16_t firstRegister);
    void markBlockUnread(std::uint16_t firstRegister);
    // A block that a failed write may have changed on the device: unread,
    // and owed a read until it is read again, a reset of the image
    // notwithstanding (the recovery worker asks for it).
    void markBlockToReread(std::uint16_t firstRegister);
    const std::set<std::uint16_t>& blocksToReread() const { return m_blocksToReread; }
    // Those blocks as the configuration reader's mask (ConfigBlockMask).
    int configsToReread() const;
    bool isBlockRead(std::uint16_t firstRegister) const { return blockReadRevision(firstRegister) != 0; }
    // Counts the changes of what the image holds from the device (a block or
    // string read for the first time, made unread, the reset), so that a
    // page can tell when to look again.
    std::uint32_t readRevision() const { return m_readRevision; }
    // The read revision at which the block, or the string, was last read
    // after it had not been; 0 while it is not read. A page that filled its
    // fields at another one fills them anew.
    std::uint32_t blockReadRevision(std::uint16_t firstRegister) const;
    std::uint32_t stringReadRevision(std::int32_t id) const;

    // Stores {value, tick} under the register, replacing an older entry.
    // Holding registers 2000..3999 hold the configuration blocks, which
    // arrive whole, and are never cached one by one.
    void storeRegister(RegisterKind kind, std::uint16_t reg, std::uint16_t value, std::uint32_t tick);
    const RegisterCache& registerCache(RegisterKind kind) const
    {
        return m_registerCache[static_cast<std::size_t>(kind)];
    }

    // A string read with a good check byte.
    void storeString(std::int32_t id, std::wstring text);
    // A string whose check byte did not match: no text is kept, so the
    // strings loader asks for it again.
    void markStringUnreadable(std::int32_t id);
    // A string the device refused: stored as unsupportedStringMarker.
    void markStringUnsupported(std::int32_t id);
    // A string to read again: no text is kept.
    void markStringUnread(std::int32_t id);
    bool isStringUnreadable(std::int32_t id) const { return m_unreadableStrings.count(id) != 0; }

    std::int32_t m_connectionId;
    std::int32_t m_endpointId = 0; // assigned by ZelConnection::addEndpoint
    std::uint8_t m_modbusAddress;

    // The device image: each block byte for byte as the device holds it.
    HdrBlock m_header;                                // holding registers 2000
    GenBlock m_general;                               // 2200
    FactBlock m_factory;                              // 3800
    HwareBlock m_hardware;                            // 2600
    TcpBlock m_ethernet;                              // 2400
    SrvBlock m_servers;                               // 4000
    SecBlock m_security;                              // 1800
    SimBlock m_sim;                                   // 4200
    ApproxBlock m_approximation;                      // 3600
    std::array<InCfgBlock, kInputCount> m_inputs;     // 2800 + i
    std::array<AlgCfgBlock, kAlgorithmCount> m_algorithms; // 3000 + i

    // Device text strings by id (5000 + id).
    std::map<std::int32_t, std::wstring> m_strings;
    // Ids whose last reading failed its check byte; kept apart from the
    // strings that were read.
    std::set<std::int32_t> m_unreadableStrings;
    RegisterCaches m_registerCache;

    std::shared_ptr<ZelLogCollector> m_logCollector;     // set by the endpoint-created hook
    std::shared_ptr<ZelEventCollector> m_eventCollector; // set by the endpoint-created hook

    // The PDU of the last reply from this device; a synchronous transaction
    // empties it before it sends and waits for it to be filled again.
    std::vector<std::uint8_t> m_replyBuffer;
    // The largest device-memory read; lowered for devices that refuse it.
    std::uint8_t m_memoryReadChunk = kDefaultMemoryReadChunk;
    RtcBlock m_clock; // the last reading of holding registers 1..3
    // The last clock reading equalled the one before: the clock stands.
    bool m_clockStopped = false;

private:
    void noteReadChange() { ++m_readRevision; }

    // The read revisions of the blocks and strings read, by first register
    // and by string id.
    std::map<std::uint16_t, std::uint32_t> m_readBlocks;
    std::map<std::int32_t, std::uint32_t> m_readStrings;
    std::uint32_t m_readRevision = 0;
    std::set<std::uint16_t> m_blocksToReread;
};

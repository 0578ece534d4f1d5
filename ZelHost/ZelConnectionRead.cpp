#include <algorithm>
#include <array>

#include "ZelHost/BlockFiling.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/OperationGuard.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

constexpr std::uint8_t kFirstDeviceAddress = 1;
constexpr std::uint8_t kLastDeviceAddress = 250;
constexpr int kConfigPasses = 3;

// Device memory m is read as holding registers from 0x3000 + m.
constexpr std::uint16_t kMemoryRegister = 0x3000;
// A device that refuses a long memory read (illegal data value) is asked for
// this much at a time from then on.
constexpr std::uint8_t kSmallMemoryChunk = 16;
constexpr int kMaxMemoryRequests = 20;

bool isDeviceAddress(std::uint8_t address)
{
    return address >= kFirstDeviceAddress && address <= kLastDeviceAddress;
}

struct ConfigItem
{
    std::int32_t endpointId;
    std::uint16_t bit;
    int index;
};

// A read of holding or input registers.
std::array<std::uint8_t, 5> readPdu(std::uint8_t function, std::uint16_t start, std::uint16_t quantity)
{
    return {function, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start & 0xFF),
            static_cast<std::uint8_t>(quantity >> 8), static_cast<std::uint8_t>(quantity & 0xFF)};
}

constexpr std::uint8_t kReadExceptionStatus[] = {7};

} // namespace

bool ZelConnection::readRegisters(std::uint8_t address, std::uint16_t start, std::uint8_t bytes, unsigned tries,
                                  int timeoutMs)
{
    std::shared_ptr<ZelConnectionBackend> backend = m_backend;
    if (!isDeviceAddress(address) || !backend || tries == 0)
        return false;
    const auto registers = static_cast<std::uint16_t>((bytes + 1) / 2);
    std::uint32_t timeout = static_cast<std::uint32_t>(timeoutMs != 0 ? timeoutMs : backend->replyTimeoutMs(2 * registers));
    if (timeout < static_cast<std::uint32_t>(m_minReplyTimeoutMs))
        timeout = static_cast<std::uint32_t>(m_minReplyTimeoutMs);

    const auto pdu = readPdu(3, start, registers);
    const ByteCursor probePdu(kReadExceptionStatus, sizeof kReadExceptionStatus);
    for (unsigned k = 1; k <= tries && m_runState.load() != kStopping; ++k) {
        if (k > 1)
            m_traceLog.line("Retry " + std::to_string(k) + "/" + std::to_string(tries));
        const Exchange read = exchange(address, ByteCursor(pdu.data(), pdu.size()), static_cast<std::int32_t>(timeout));
        // An answer that may be another read's was not filed.
        if (read.answered())
            return !read.answer.empty();
        // Work that is to give way sends nothing more.
        if (read.result != Exchange::kNoAnswer || mustGiveWay())
            return false;
        // No answer: is the device there at all, or only slow? (Should the
        // read's answer come later, either send's answers the next try.)
        timeout = timeout * 5 / 4 + 100;
        if (!exchange(address, probePdu, static_cast<std::int32_t>(timeout)).answered())
            return false;
    }
    return false;
}

bool ZelConnection::probe(std::uint8_t address)
{
    std::shared_ptr<ZelConnectionBackend> backend = m_backend;
    if (!backend)
        return false;
    const ByteCursor pdu(kReadExceptionStatus, sizeof kReadExceptionStatus);
    return exchange(address, pdu, backend->replyTimeoutMs(1)).answered();
}

// Up to three passes over the blocks of the mask that the images lack, so a
// block whose read failed is tried again; progress counts good reads over
// the blocks missing at the start.
void ZelConnection::readConfigs(std::uint8_t address, std::uint16_t mask)
{
    OperationGuard operation(*this);
    if (!operation.begin("read", true))
        return;
    std::vector<std::uint8_t> addresses;
    if (address != 0) {
        addresses.push_back(address);
    } else {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (const auto& endpoint : m_endpoints)
            addresses.push_back(endpoint->m_modbusAddress);
    }

    // A read that gave way goes on with its pass and its progress.
    const PausedRead paused = takePausedRead(address, mask);
    std::int32_t total = paused.total;
    std::int32_t good = paused.good;
    std::vector<std::array<std::int32_t, 3>> tried = paused.tried;
    for (int pass = paused.pass; pass <= kConfigPasses; ++pass, tried.clear()) {
        std::vector<ConfigItem> items;
        for (std::uint8_t a : addresses) {
            const std::int32_t endpointId = ZelEndpoint::endpointIdOf(m_id, a);
            if (endpointId == 0)
                continue;
            for (const ConfigBlockKind& kind : kConfigBlockKinds) {
                if ((mask & kind.bit) == 0)
                    continue;
                for (int j = 0; j < kind.perDevice; ++j) {
                    const int state = checkConfigBlock(endpointId, kind.bit, j);
                    if (state == 2)
                        break;
                    if (state == 0)
                        items.push_back({endpointId, kind.bit, j});
                }
            }
        }
        if (items.empty()) {
            operation.finish(std::string());
            return;
        }
        if (total == 0)
            total = static_cast<std::int32_t>(items.size());
        for (const ConfigItem& item : items) {
            const std::array<std::int32_t, 3> key = {item.endpointId, item.bit, item.index};
            if (std::find(tried.begin(), tried.end(), key) != tried.end())
                continue;
            if (mustGiveWay()) {
                m_pausedReads.push_back({address, mask, pass, total, good, tried});
                continueLater(addressedIndexText("?CONFIGS", address, mask));
                return;
            }
            if (!operation.setProgressPercent(good, total))
                return;
            if (readConfigBlock(item.endpointId, item.bit, item.index))
                ++good;
            if (!m_deferred)
                tried.push_back(key);
            if (m_deferred) {
                // Its device is silent: a read of all goes on with the
                // others; a read of the device goes on once it answers.
                if (address == 0) {
                    m_deferred = false;
                    continue;
                }
                m_pausedReads.push_back({address, mask, pass, total, good, tried});
                return;
            }
        }
    }
    operation.finish(std::string());
}

ZelConnection::PausedRead ZelConnection::takePausedRead(std::uint8_t address, std::uint16_t mask)
{
    PausedRead paused{address, mask, 1, 0, 0, {}};
    const auto found = std::find_if(m_pausedReads.begin(), m_pausedReads.end(),
                                    [&](const PausedRead& p) { return p.address == address && p.mask == mask; });
    if (found != m_pausedReads.end()) {
        paused = *found;
        m_pausedReads.erase(found);
    }
    return paused;
}

int ZelConnection::checkConfigBlock(std::int32_t endpointId, std::uint16_t bit, int index) const
{
    constexpr int kMissing = 0;
    constexpr int kGood = 1;
    constexpr int kNotApplicable = 2;
    const ZelEndpoint endpoint(endpointId);
    // A block is good only when the image holds it from the device: one
    // made unread after a failed write is read again whatever it holds.
    const ConfigBlockKind* kind = findConfigBlockKind(bit);
    const bool read =
        kind != nullptr && endpoint.isBlockRead(static_cast<std::uint16_t>(kind->firstRegister + index));
    auto good = [read](bool loaded) { return read && loaded ? kGood : kMissing; };
    switch (bit) {
    case ConfigBlockMask::kHeader:
        return good(endpoint.isHeaderLoaded());
    case ConfigBlockMask::kGeneral:
        return good(endpoint.generalConfig().isLoaded());
    case ConfigBlockMask::kHardware:
        return good(endpoint.hardwareConfig().isLoaded());
    case ConfigBlockMask::kEthernet:
        return good(endpoint.ethernet().isLoaded());
    case ConfigBlockMask::kClock: {
        RtcBlock clock;
        return good(endpoint.clock(clock, nullptr));
    }
    case ConfigBlockMask::kServers:
        if (!SrvBlock::appliesTo(endpoint.model()))
            return kNotApplicable;
        return good(endpoint.servers().isLoaded());
    case ConfigBlockMask::kSim:
        if (!SimBlock::appliesTo(endpoint.model()))
            return kNotApplicable;
        // Codes that are not digits (erased memory) are the device's answer
        // too: asking again gives the same.
        return read ? kGood : kMissing;
    case ConfigBlockMask::kFactory:
        return good(endpoint.factoryBlock().isLoaded());
    case ConfigBlockMask::kInputs:
        if (index >= endpoint.model().m_inputCount)
            return kNotApplicable;
        // An input the device reports as not configured is read all the
        // same: asking again gives the same answer.
        return read ? kGood : kMissing;
    case ConfigBlockMask::kAlgorithms:
        if (index >= endpoint.model().m_algorithmCount)
            return kNotApplicable;
        return good(endpoint.isAlgorithmLoaded(index));
    case ConfigBlockMask::kApproximation:
        return good(endpoint.isApproximationLoaded());
    case ConfigBlockMask::kSecurity:
        if (!SecBlock::appliesTo(endpoint.model()))
            return kNotApplicable;
        return read ? kGood : kMissing; // as the SIM block's codes
    default:
        return kNotApplicable;
    }
}

bool ZelConnection::readConfigBlock(std::int32_t endpointId, std::uint16_t bit, int index)
{
    const ConfigBlockKind* kind = findConfigBlockKind(bit);
    if (kind == nullptr)
        return false;
    const std::uint8_t address = addressOfEndpoint(endpointId);
    const bool perIndex = kind->perDevice > 1;
    const auto start = static_cast<std::uint16_t>(kind->firstRegister + (perIndex ? index : 0));
    if (!readRegisters(address, start, kind->bytes, 1))
        return false;
    postEventOnce(kind->indexedEvent ? addressedIndexText(kind->event, address, index)
                                     : addressedText(kind->event, address));
    return true;
}

bool ZelConnection::readString(std::uint8_t address, std::uint16_t stringId)
{
    const DeviceStringSlot slot = deviceStringSlot(stringId);
    if (!slot.exists)
        return false;
    return readRegisters(address, static_cast<std::uint16_t>(kFirstStringRegister + stringId), slot.byteSize, 1);
}

// In pieces of the device's chunk size. A device that refuses the chunk as
// too long gets the small chunk from then on, and the piece is asked again.
std::vector<std::uint8_t> ZelConnection::readMemory(std::uint8_t address, std::uint16_t memoryAddress,
                                                    std::uint16_t length)
{
    std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address);
    if (!endpoint || length == 0)
        return {};
    std::uint8_t chunk = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        chunk = endpoint->m_memoryReadChunk;
    }
    std::vector<std::uint8_t> data;
    std::uint16_t m = memoryAddress;
    std::uint16_t missing = length;
    for (int request = 0; request < kMaxMemoryRequests; ++request) {
        const std::uint16_t size = std::min<std::uint16_t>(chunk, missing);
        const std::uint8_t pdu[] = {
            3,
            static_cast<std::uint8_t>(static_cast<std::uint16_t>(m + kMemoryRegister) >> 8),
            static_cast<std::uint8_t>(m & 0xFF),
            0,
            static_cast<std::uint8_t>((size + 1) / 2),
        };
        const std::vector<std::uint8_t> reply = sendPacketBlock(address, ByteCursor(pdu, sizeof pdu), 0);
        if (reply.empty())
            return {};
        if (reply[0] == 3 && reply.size() >= static_cast<std::size_t>(size) + 2) {
            data.insert(data.end(), reply.begin() + 2, reply.begin() + 2 + size);
            m = static_cast<std::uint16_t>(m + size);
            missing = static_cast<std::uint16_t>(missing - size);
            if (missing == 0)
                return data;
            continue;
        }
        const bool refusedAsTooLong = reply.size() == 2 && reply[0] == (3 | kExceptionFlag) && reply[1] == 3;
        if (!refusedAsTooLong || chunk <= kSmallMemoryChunk)
            return {};
        chunk = kSmallMemoryChunk;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        endpoint->m_memoryReadChunk = kSmallMemoryChunk;
    }
    return data;
}

#include "ZelHost/BlockFiling.h"

#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/DeviceText.h"
#include "ZelHost/LittleEndian.h"
#include "ZelHost/LogCacheFile.h"
#include "ZelHost/MaximCrc8.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "ZelHost/ZelHostFolders.h"
#include "ZelHost/ZelLogCollector.h"

namespace {

constexpr std::size_t kLogSequenceOffset = 4; // in a log record

BlockFiling named(const char* event, std::int32_t index = BlockFiling::kNoIndex)
{
    BlockFiling filing;
    filing.event = event;
    filing.index = index;
    return filing;
}

// Copies the data into the block when it is exactly the block's size.
template <typename Block>
bool fill(Block& block, ByteCursor data)
{
    return block.assign(data.cur, data.size());
}

// As fill, and the image then holds the device's block at firstRegister.
template <typename Block>
bool fillRead(ZelEndpointBackend& endpoint, std::uint16_t firstRegister, Block& block, ByteCursor data)
{
    if (!fill(block, data))
        return false;
    endpoint.markBlockRead(firstRegister);
    return true;
}

template <typename Block>
BlockFiling fileBlock(ZelEndpointBackend& endpoint, Block& block, ByteCursor data, const char* event)
{
    return fillRead(endpoint, Block::kRegister, block, data) ? named(event) : BlockFiling();
}

BlockFiling fileClock(ZelEndpointBackend& endpoint, ByteCursor data)
{
    RtcBlock reading;
    if (!fillRead(endpoint, RtcBlock::kRegister, reading, data))
        return {};
    endpoint.m_clockStopped = reading == endpoint.m_clock;
    endpoint.m_clock = reading;
    return named("+RTC");
}

// A serial that names no device of its own (a blank or erased header).
bool isBlankSerial(std::uint32_t serial)
{
    return serial == 0 || serial == 0xFFFFFFFF;
}

// The first header of a device re-targets its log collector, which then
// has the device's cache file read (by the connection's thread, without the
// connection's lock).
void retargetLogCollector(ZelEndpointBackend& endpoint)
{
    ZelLogCollector* collector = endpoint.m_logCollector.get();
    std::uint32_t serial = endpoint.m_header.serial();
    if (collector == nullptr || serial == collector->serial())
        return;
    collector->setSerial(serial);
    collector->setModelCode(endpoint.m_header.modelCode());
    if (isBlankSerial(serial) || collector->hasLoaded())
        return;
    collector->requestLoad(deviceCacheFolder() + L"\\" + logCacheFileName(serial));
}

BlockFiling fileHeader(ZelEndpointBackend& endpoint, ByteCursor data)
{
    if (!fillRead(endpoint, HdrBlock::kRegister, endpoint.m_header, data))
        return {};
    retargetLogCollector(endpoint);
    return named("+HDR");
}

BlockFiling fileInput(ZelEndpointBackend& endpoint, int index, ByteCursor data)
{
    InCfgBlock& input = endpoint.m_inputs[index];
    if (!fillRead(endpoint, static_cast<std::uint16_t>(InCfgBlock::kFirstRegister + index), input, data))
        return {};
    BlockFiling filing = named("+INPUT", index);
    filing.trace = "Got input" + std::to_string(index + 1) + ": [\"" + input.name() + "\";" + input.unit() + "]";
    return filing;
}

BlockFiling fileAlgorithm(ZelEndpointBackend& endpoint, int index, ByteCursor data)
{
    AlgCfgBlock& algorithm = endpoint.m_algorithms[index];
    if (!fillRead(endpoint, static_cast<std::uint16_t>(AlgCfgBlock::kFirstRegister + index), algorithm, data))
        return {};
    BlockFiling filing = named("+ALGO", index);
    filing.trace = "Got trigger" + std::to_string(index + 1) + ": " + algorithm.traceText();
    return filing;
}

// Slot bytes: the check byte, then the encoded text up to the slot's end.
BlockFiling fileString(ZelEndpointBackend& endpoint, std::int32_t id, ByteCursor data)
{
    DeviceStringSlot slot = deviceStringSlot(id);
    if (!slot.exists || data.size() != slot.byteSize)
        return {};
    const std::uint8_t* text = data.cur + 1;
    if (maximCrc8(text, data.size() - 1) == data.cur[0]) {
        std::wstring decoded;
        decodeDeviceText(decoded, text, data.end, kDeviceTextCodePage);
        endpoint.storeString(id, std::move(decoded));
    } else {
        endpoint.markStringUnreadable(id);
    }
    return named("+STR", id);
}

bool within(std::uint16_t reg, std::uint16_t first, int count)
{
    return reg >= first && reg - first < count;
}

// A page is the device's address, one byte not looked at, and one record.
// Its length is checked before any of its bytes is read: a page of another
// length, or of another device, adds nothing (the page's read then tells
// the collector that it brought no record). The record of a page that came
// late is only added: the collector is reading another page by then.
BlockFiling fileLogPage(ZelEndpointBackend& endpoint, ByteCursor data, bool late)
{
    ZelLogCollector* collector = endpoint.m_logCollector.get();
    if (data.size() != DeviceRegister::kLogPageBytes || data.cur[0] != endpoint.m_modbusAddress || collector == nullptr)
        return {};
    const std::uint8_t* record = data.cur + 2;
    if (!(late ? collector->addRecord(record) : collector->onPageRecord(record)))
        return {};
    return named("+LOG", readLe16(record + kLogSequenceOffset));
}


bool isStringRegister(std::uint16_t reg)
{
    return within(reg, kFirstStringRegister, DeviceRegister::kLastStringId + 1);
}

} // namespace

bool isLogPageRegister(std::uint16_t reg)
{
    return within(reg, DeviceRegister::kFirstLogPage, DeviceRegister::kLogPageCount);
}

BlockFiling fileHoldingBlock(ZelEndpointBackend& endpoint, std::uint16_t startRegister, ByteCursor data, bool late)
{
    switch (startRegister) {
    case DeviceRegister::kClock: return fileClock(endpoint, data);
    case HdrBlock::kRegister: return fileHeader(endpoint, data);
    case GenBlock::kRegister: return fileBlock(endpoint, endpoint.m_general, data, "+CFG");
    case TcpBlock::kRegister: return fileBlock(endpoint, endpoint.m_ethernet, data, "+TCP");
    case SrvBlock::kRegister: return fileBlock(endpoint, endpoint.m_servers, data, "+SRV");
    case HwareBlock::kRegister: return fileBlock(endpoint, endpoint.m_hardware, data, "+HW");
    case FactBlock::kRegister: return fileBlock(endpoint, endpoint.m_factory, data, "+FACT");
    case ApproxBlock::kRegister: return fileBlock(endpoint, endpoint.m_approximation, data, "+APPROX");
    case SecBlock::kRegister: return fileBlock(endpoint, endpoint.m_security, data, "+SECURITY");
    case SimBlock::kRegister: return fileBlock(endpoint, endpoint.m_sim, data, "+SIM");
    default: break;
    }
    if (within(startRegister, InCfgBlock::kFirstRegister, ZelEndpointBackend::kInputCount))
        return fileInput(endpoint, startRegister - InCfgBlock::kFirstRegister, data);
    if (within(startRegister, AlgCfgBlock::kFirstRegister, ZelEndpointBackend::kAlgorithmCount))
        return fileAlgorithm(endpoint, startRegister - AlgCfgBlock::kFirstRegister, data);
    if (isStringRegister(startRegister))
        return fileString(endpoint, startRegister - kFirstStringRegister, data);
    if (isLogPageRegister(startRegister))
        return fileLogPage(endpoint, data, late);
    // Telemetry pages (8600 + n) and every other reply change nothing.
    return {};
}

void fileAcceptedWrite(ZelEndpointBackend& endpoint, ByteCursor pdu)
{
    const WrittenRegisters written = zelWrittenRegisters(pdu);
    // The clock runs on by itself: it is only ever taken from a reading.
    if (written.data.cur == nullptr || written.firstRegister == RtcBlock::kRegister)
        return;
    fileHoldingBlock(endpoint, written.firstRegister, written.data);
}

WriteReread unfileFailedWrite(ZelEndpointBackend& endpoint, ByteCursor pdu)
{
    const WrittenRegisters written = zelWrittenRegisters(pdu);
    if (written.data.cur == nullptr)
        return {};
    return unfileRead(endpoint, written.firstRegister);
}

WriteReread unfileRead(ZelEndpointBackend& endpoint, std::uint16_t firstRegister)
{
    WriteReread reread;
    if (isStringRegister(firstRegister)) {
        reread.stringId = firstRegister - kFirstStringRegister;
        endpoint.markStringUnread(reread.stringId);
        return reread;
    }
    const ConfigBlockKind* kind = findConfigBlockKindAt(firstRegister);
    if (kind == nullptr || kind->bit == ConfigBlockMask::kClock)
        return reread;
    endpoint.markBlockToReread(firstRegister);
    reread.configMask = kind->bit;
    return reread;
}

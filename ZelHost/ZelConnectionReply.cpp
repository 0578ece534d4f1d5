#include <algorithm>
#include <array>

#include "ZelHost/BlockFiling.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionWorker.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEventCollector.h"
#include "qv4/core/Clock.h"

namespace {

constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalDataAddress = 2;
constexpr std::uint8_t kIllegalDataValue = 3;

// Input-register windows whose first register is a tag word: its high byte
// repeats the window's start register, its low byte the device's address, so
// a reply that belongs to another window or device is told apart.
constexpr std::array<std::uint16_t, 7> kTaggedWindows = {1, 15, 31, 111, 121, 151, 201};

// The register ranges whose refusal means something to the connection.
constexpr std::uint16_t kFirstTelemetryPage = DeviceRegister::kFirstTelemetryPage;
constexpr std::uint16_t kPageCount = DeviceRegister::kLogPageCount;
constexpr std::uint16_t kLastStringRegister = kFirstStringRegister + DeviceRegister::kLastStringId;

bool within(std::uint16_t value, std::uint16_t first, std::uint16_t count)
{
    return value >= first && value - first < count;
}

bool isRead(const ModbusExpectation& request)
{
    return request.function >= 1 && request.function <= 4;
}

std::uint8_t byteAt(ByteCursor pdu, std::size_t i)
{
    return i < pdu.size() ? pdu.cur[i] : 0;
}

} // namespace

bool ZelConnection::onRequest(std::uint16_t, ByteCursor pdu)
{
    m_trace.traceRequest(unitId(), pdu);
    return true;
}

// Every answer, to the pending request or filed late for an earlier one,
// gets the trace line, the last-reply timer that the idle poll watches and
// the reset of the transport's error count, and is shown to the workers.
// Unless it may be another request's, it goes into the device's reply
// buffer, is filed, and may post events and commands by its function.
bool ZelConnection::onReply(int, ByteCursor pdu)
{
    m_trace.traceReply(pdu);
    const ModbusExpectation& pending = answering();
    // An answer of another shape (the echo of another write, a read of
    // another length) answers another request.
    if (!replyFits(pending, pdu))
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::uint8_t function = pdu.cur[0];
    m_lastReplyFunction = function;
    m_lastReplyTimer.restart();
    const std::uint8_t unit = pending.unit;
    if (m_backend)
        m_backend->resetErrors();
    for (const auto& worker : workersCopy())
        worker->onReply(unit, pdu);
    if (!m_filingLate) {
        takeAnswer(pdu);
        // An answer that may be another request's is not filed: a write's
        // tells nothing until the device is read back (sendWritePackets); a
        // read's is no answer at all.
        if (m_awaited.confirmByReading) {
            if (isRead(pending))
                m_awaited.last.clear();
            return false;
        }
    }
    std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(unit);
    if (endpoint)
        endpoint->m_replyBuffer.assign(pdu.cur, pdu.cur + pdu.size());

    switch (function) {
    case 4:
        if (!acceptsTaggedReply(pdu)) {
            m_traceLog.line("Packet rejected");
            return false;
        }
        break;
    case 5:
        postEvent(addressedText("!WRITE_COIL_OK!", unit));
        break;
    case 16:
        postCommand("!WRITE_OK!");
        postEvent("!WRITE_OK!");
        break;
    case 16 | kExceptionFlag:
        postEvent("!WRITE_FAIL!" + std::to_string(pdu.size() >= 2 ? pdu.cur[1] : 255));
        break;
    default:
        break;
    }
    if (function >= (1 | kExceptionFlag) && function <= (4 | kExceptionFlag) && pdu.size() >= 2)
        postRefusalCommands(pdu);

    // A device that refuses a string read has no such string: the strings
    // loader then leaves it alone.
    const std::uint8_t code = byteAt(pdu, 1);
    if (function == (3 | kExceptionFlag) && pdu.size() >= 2 && (code == kIllegalDataAddress || code == kIllegalDataValue) &&
        pending.word1 >= kFirstStringRegister && pending.word1 < kLastStringRegister + 1 && endpoint)
        endpoint->markStringUnsupported(pending.word1 - kFirstStringRegister);
    return true;
}

bool ZelConnection::acceptsTaggedReply(ByteCursor pdu) const
{
    const ModbusExpectation& pending = answering();
    if (std::find(kTaggedWindows.begin(), kTaggedWindows.end(), pending.word1) == kTaggedWindows.end())
        return true;
    return byteAt(pdu, 2) == pending.word1 && byteAt(pdu, 3) == pending.unit;
}

// A read refused as an unknown function or register: the queued requests
// that read the same registers stop. (A refused log page is told to the
// event-log collector by the page's read itself.)
void ZelConnection::postRefusalCommands(ByteCursor pdu)
{
    const std::uint8_t function = pdu.cur[0];
    const std::uint8_t code = pdu.cur[1];
    if (code != kIllegalFunction && code != kIllegalDataAddress)
        return;
    const ModbusExpectation& pending = answering();
    const std::uint8_t unit = pending.unit;
    if (function == (pending.function | kExceptionFlag)) {
        const std::vector<std::uint8_t> request = {
            pending.function,
            static_cast<std::uint8_t>(pending.word1 >> 8),
            static_cast<std::uint8_t>(pending.word1 & 0xFF),
            static_cast<std::uint8_t>(pending.word2 >> 8),
            static_cast<std::uint8_t>(pending.word2 & 0xFF),
        };
        postCommand(addressedPacketsText("!READ_FAIL!", unit, request));
    }
    if (function == (3 | kExceptionFlag) && within(pending.word1, kFirstTelemetryPage, kPageCount))
        postCommand(addressedIndexText("-TELE", unit, pending.word1 - kFirstTelemetryPage));
}

void ZelConnection::storeRegisterValue(int cache, std::uint8_t address, std::uint16_t reg, std::int32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address))
        endpoint->storeRegister(static_cast<RegisterKind>(cache), reg, static_cast<std::uint16_t>(value),
                                qv4::nowTickCount());
}

void ZelConnection::onCoil(std::uint8_t unit, std::uint16_t address, bool value)
{
    storeRegisterValue(static_cast<int>(RegisterKind::Coil), unit, address, value ? 1 : 0);
}

void ZelConnection::onDiscreteInput(std::uint8_t unit, std::uint16_t address, bool value)
{
    storeRegisterValue(static_cast<int>(RegisterKind::DiscreteInput), unit, address, value ? 1 : 0);
}

void ZelConnection::onInputRegister(std::uint8_t unit, std::uint16_t address, std::uint16_t value)
{
    storeRegisterValue(static_cast<int>(RegisterKind::InputRegister), unit, address, value);
    if (address < ZelEventCollector::kFirstRegister || address > ZelEventCollector::kLastRegister)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(unit);
    if (endpoint && endpoint->m_eventCollector)
        endpoint->m_eventCollector->onTriggerRegister(address, value);
}

void ZelConnection::onHoldingRegister(std::uint8_t unit, std::uint16_t address, std::uint16_t value)
{
    // The configuration blocks (2000..3999) are not cached register by
    // register; the image keeps them whole.
    storeRegisterValue(static_cast<int>(RegisterKind::HoldingRegister), unit, address, value);
}

void ZelConnection::onHoldingRegisterBlock(std::uint8_t unit, std::uint16_t startAddress, ByteCursor data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(unit);
    if (!endpoint)
        return;
    const BlockFiling filing = fileHoldingBlock(*endpoint, startAddress, data, m_filingLate);
    if (!filing.trace.empty())
        m_traceLog.line(filing.trace);
    if (filing.event == nullptr)
        return;
    postEventOnce(filing.index == BlockFiling::kNoIndex ? addressedText(filing.event, unit)
                                                        : addressedIndexText(filing.event, unit, filing.index));
}

void ZelConnection::sync()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
}

#include <thread>

#include "ZelHost/OperationGuard.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "qv4/core/Stopwatch.h"

namespace {

// The header block: holding registers from 2000, 28 bytes.
constexpr std::uint16_t kHeaderRegister = 2000;
constexpr std::uint8_t kHeaderBytes = 28;
// The scan's probe: input register 1 (the first register of a tagged window).
constexpr std::uint16_t kProbeRegister = 1;
constexpr int kProbeReplyBytes = 8;
// Modbus addresses in use: 1 to 250.
constexpr int kScanAddressCount = 250;
constexpr int kLoadPasses = 3;

// The scan order: 21 to 30 first (where devices usually sit), then 1 to 20,
// then 31 to 250.
std::uint8_t scanAddress(int position)
{
    if (position < 10)
        return static_cast<std::uint8_t>(21 + position);
    if (position < 30)
        return static_cast<std::uint8_t>(position - 9);
    return static_cast<std::uint8_t>(position + 1);
}

// A reopened transport may need a moment before it can send (a TCP connect
// in progress); without it the first probe would be lost and the device at
// the first address missed.
void awaitReady(const ZelConnection& connection, ZelConnectionBackend& backend, int ms)
{
    qv4::Stopwatch waited;
    waited.start();
    while (!backend.ensureOpen() && waited.elapsedMs() < ms && connection.runState() != ZelConnection::kStopping)
        std::this_thread::yield();
}

} // namespace

// Every address of the bus in turn. A cancelled scan keeps the devices found
// so far and posts no "SCANDONE".
void ZelConnection::scan()
{
    std::shared_ptr<ZelConnectionBackend> backend = m_backend;
    if (!backend)
        return;
    OperationGuard operation(*this);
    if (!operation.begin("scan", true))
        return;
    backend->close();
    backend->open();
    awaitReady(*this, *backend, backend->replyTimeoutMs(kProbeReplyBytes));
    for (int position = 0; position < kScanAddressCount; ++position) {
        if (!operation.setProgressPercent(position, kScanAddressCount))
            return;
        probeAddress(scanAddress(position));
    }
    operation.finish(std::string());
    postEventOnce("SCANDONE" + std::to_string(m_id));
    backend->resetErrors();
}

// Any reply, an exception too, means a device sits at the address. A device
// found again keeps its entry (its id, its image and whatever the user
// interface has queued for it); only a new address gets a new one.
void ZelConnection::probeAddress(std::uint8_t address)
{
    std::shared_ptr<ZelConnectionBackend> backend = m_backend;
    if (!backend)
        return;
    const std::uint8_t pdu[] = {4, static_cast<std::uint8_t>(kProbeRegister >> 8),
                                static_cast<std::uint8_t>(kProbeRegister & 0xFF), 0, 1};
    if (!exchange(address, ByteCursor(pdu, sizeof pdu), backend->replyTimeoutMs(kProbeReplyBytes)).answered())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!endpointByAddress(address))
            addEndpoint(std::make_shared<ZelEndpointBackend>(m_id, address));
    }
    readRegisters(address, kHeaderRegister, kHeaderBytes, 2);
}

// Reads the header of every known device, up to three times each.
void ZelConnection::load()
{
    OperationGuard operation(*this);
    if (!operation.begin("load", false))
        return;
    std::vector<std::uint8_t> addresses;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (const auto& endpoint : m_endpoints)
            addresses.push_back(endpoint->m_modbusAddress);
    }
    std::string devices = "Devices: [";
    for (std::uint8_t address : addresses)
        devices += std::to_string(address) + ",";
    m_traceLog.write(devices + "]");
    m_traceLog.endLine();

    const auto total = static_cast<std::int32_t>(kLoadPasses * addresses.size());
    std::vector<bool> done(addresses.size(), false);
    std::int32_t visits = 0;
    for (int pass = 0; pass < kLoadPasses; ++pass) {
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            ++visits;
            if (done[i] || addresses[i] == 0 || addresses[i] > kScanAddressCount)
                continue;
            if (mustGiveWay()) {
                // A reload gives way to the user's commands and comes back.
                continueLater("LOAD");
                return;
            }
            if (!operation.setProgressPercent(visits, total))
                return;
            done[i] = readRegisters(addresses[i], kHeaderRegister, kHeaderBytes, 1);
        }
    }
    operation.finish(std::string());
}

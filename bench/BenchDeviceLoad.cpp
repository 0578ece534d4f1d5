/*
 * Drives a bench connection through a full device load and a bus scan, measuring each phase by the
 * transport's send count and by elapsed time. Every phase posts its commands and then calls drain,
 * whose no-op job completes only after those commands have run. The send counts and seconds are
 * running totals, so each later phase subtracts the phases before it.
 */
#include "BenchDeviceLoad.h"

#include <string>

#include "BenchLine.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelLogCollector.h"
#include "tools/simulator/DeviceFixture.h"

namespace {

// Sets the low twelve bits of the ?CONFIGS mask.
constexpr int kEveryBlock = 0x0FFF;
// The number of addresses the scan probes; the floor counts those that stay silent.
constexpr int kScanAddresses = 250;
// The scan's probe reads one input register: an 8-byte reply.
constexpr int kProbeReplyBytes = 8;

std::string addressed(const char* word, std::uint8_t address, long index)
{
    return std::string(word) + "@" + std::to_string(address) + "#" + std::to_string(index);
}

// Runs the posted commands: the job is queued after them.
bool drain(const CountedLink& link, double deadline)
{
    // The time left is measured against a deadline shared by all phases, so later phases get only
    // what earlier ones left; at or past the deadline it returns false without posting the job.
    int leftMs = static_cast<int>((deadline - benchSeconds()) * 1000);
    return leftMs > 0 && link.worker->run(*link.connection, [](ZelConnection&) {}, leftMs);
}

long countEvents(ZelConnection& connection, const char* prefix)
{
    long count = 0;
    // Empties the whole event queue, counting only the events that match; an empty prefix counts
    // every event and so simply clears the queue.
    for (std::string e = connection.popEvent(); !e.empty(); e = connection.popEvent()) {
        if (e.starts_with(prefix))
            ++count;
    }
    return count;
}

bool readLog(const CountedLink& link, std::uint8_t address, double deadline, long& records)
{
    // Stops at the first page that raises no +LOG event and adds one record for each page that did
    // raise one; a walk that reaches kLastPage also ends with true.
    for (long page = 1; page <= LogPageWalk::kLastPage; ++page) {
        link.connection->postCommand(addressed("?LOG", address, page));
        if (!drain(link, deadline))
            return false;
        if (countEvents(*link.connection, "+LOG") == 0)
            return true;
        ++records;
    }
    return true;
}

} // namespace

CountedLink openCountedLink(int port)
{
    CountedLink link;
    // The transport connects to the simulator on its first send rather than here.
    link.transport = std::make_shared<BenchCountingTcp>(PeerDescriptor{"TCP", "127.0.0.1", port, 0});
    link.connection = ZelConnection::create(link.transport, ModbusMode::Tcp);
    if (!link.connection)
        return link;
    link.connection->setIdlePollPeriodMs(0);
    link.worker = std::make_shared<BenchJobWorker>();
    link.connection->addWorker(link.worker);
    return link;
}

LoadResult runFullLoad(const CountedLink& link, const std::vector<std::uint8_t>& addresses, double limitSeconds)
{
    LoadResult result;
    ZelConnection& c = *link.connection;
    for (std::uint8_t address : addresses) {
        auto endpoint = std::make_shared<ZelEndpointBackend>(c.id(), address);
        // The log's pages go to a collector, which tells a new record from a
        // page that adds nothing.
        endpoint->m_logCollector = std::make_shared<ZelLogCollector>(address);
        c.addEndpoint(endpoint);
        // The clock is a block of its own beside the simulator's blocks.
        result.blocks.needed += static_cast<long>(DeviceFixture::blocks(address).size()) + 1;
        // The +1 is the final page read that finds no record and ends readLog.
        result.log.needed += static_cast<long>(DeviceFixture::logRecords().size()) + 1;
    }
    // The transport connects on the first send; that wait is part of a load.
    const double start = benchSeconds();
    const double deadline = start + limitSeconds;

    c.postCommand("LOAD");
    for (std::uint8_t address : addresses)
        c.postCommand(addressed("?CONFIGS", address, kEveryBlock));
    if (!drain(link, deadline))
        return result;
    // Clears the events of this phase so that the next phase's counts start from an empty queue.
    countEvents(c, "");
    result.blocks.used = link.transport->sent();
    result.blocks.seconds = benchSeconds() - start;

    for (std::uint8_t address : addresses) {
        ZelEndpoint device(c.endpointIdByAddress(address));
        // A header serial that differs from the simulator's ends the run with ok still false.
        if (device.header().serial() != DeviceFixture::servedSerial(address))
            return result;
        for (std::int32_t id : stringIdsForModel(device.header().modelCode())) {
            c.postCommand(addressed("?STR", address, id));
            ++result.strings.needed;
        }
    }
    if (!drain(link, deadline))
        return result;
    countEvents(c, "");
    result.strings.used = link.transport->sent() - result.blocks.used;
    result.strings.seconds = benchSeconds() - start - result.blocks.seconds;

    long records = 0;
    for (std::uint8_t address : addresses) {
        if (!readLog(link, address, deadline, records))
            return result;
    }
    result.seconds = benchSeconds() - start;
    result.log.used = link.transport->sent() - result.blocks.used - result.strings.used;
    result.log.seconds = result.seconds - result.blocks.seconds - result.strings.seconds;
    // ok needs exactly one record per fixture record per device; for example, 3 devices with 20
    // fixture records each need records == 60.
    result.ok = records == static_cast<long>(addresses.size() * DeviceFixture::logRecords().size());
    return result;
}

ScanResult runScan(const CountedLink& link, double limitSeconds)
{
    ScanResult result;
    ZelConnection& c = *link.connection;
    const double start = benchSeconds();
    c.postCommand("SCAN");
    if (!drain(link, start + limitSeconds))
        return result;
    result.seconds = benchSeconds() - start;
    result.transactions = link.transport->sent();
    result.found = static_cast<long>(c.endpointIds().size());
    // For example, 4 devices found and a 100 ms time-out give (250 - 4) x 100 = 24600 ms.
    result.floorMs = (kScanAddresses - result.found) * link.transport->replyTimeoutMs(kProbeReplyBytes);
    // Exactly one SCANDONE must have been queued; countEvents also empties the queue.
    result.ok = countEvents(c, "SCANDONE") == 1;
    return result;
}

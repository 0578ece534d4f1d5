/*
 * Opens the benchmark's device-host connections and runs the Modbus read that the rate and hold
 * rounds time. openBenchLink builds a TCP connection with a job worker and one endpoint per device
 * address. readBlock and warmUp then drive that connection's synchronous transaction path.
 */
#include "BenchLink.h"

#include "BenchLine.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

// The byte count is one byte: 2 × 125 = 250 fits.
constexpr std::uint8_t kQuantity = 125;
// Function 3, start register 0, quantity.
constexpr std::uint8_t kReadPdu[] = {3, 0, 0, 0, kQuantity};

} // namespace

BenchLink openBenchLink(int port, int deviceCount)
{
    BenchLink link;
    link.connection = makeTcpConnection("127.0.0.1", port);
    if (!link.connection)
        return link;
    link.worker = std::make_shared<BenchJobWorker>();
    link.connection->addWorker(link.worker);
    for (int address = 1; address <= deviceCount; ++address) {
        link.connection->addEndpoint(
            std::make_shared<ZelEndpointBackend>(link.connection->id(), static_cast<std::uint8_t>(address)));
    }
    return link;
}

bool readBlock(ZelConnection& connection, std::uint8_t address)
{
    std::vector<std::uint8_t> reply = connection.sendPacketBlock(address, ByteCursor(kReadPdu, sizeof kReadPdu), 0);
    // The expected reply PDU is function 3, byte count 250, then 250 register bytes, so 252 bytes
    // in all.
    return reply.size() == 2u + 2u * kQuantity && reply[0] == 3 && reply[1] == 2 * kQuantity;
}

bool warmUp(ZelConnection& connection, std::uint8_t address, int count, double limitSeconds)
{
    double start = benchSeconds();
    int done = 0;
    while (done < count) {
        // Checked only between reads, so a read that blocks can stretch the wait past
        // limitSeconds.
        if (benchSeconds() - start > limitSeconds || connection.runState() == ZelConnection::kStopping)
            return false;
        if (readBlock(connection, address))
            ++done;
    }
    return true;
}

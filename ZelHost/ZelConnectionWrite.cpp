#include <algorithm>

#include "ZelHost/ModbusLimits.h"
#include "ZelHost/OperationGuard.h"
#include "ZelHost/ZelConnection.h"

namespace {

constexpr char kWriteFailed[] = "write_fail";
// Function, start register and quantity: what a function-16 reply echoes.
constexpr std::size_t kWriteEchoLength = 5;

bool isException(const std::vector<std::uint8_t>& reply)
{
    return !reply.empty() && reply[0] >= kExceptionFlag;
}

// The device's acceptance of this very packet: its function, start register
// and quantity echoed.
bool echoesWrite(const std::vector<std::uint8_t>& reply, const std::vector<std::uint8_t>& packet)
{
    return reply.size() >= kWriteEchoLength && packet.size() >= kWriteEchoLength
        && std::equal(packet.begin(), packet.begin() + kWriteEchoLength, reply.begin());
}

} // namespace

// A failed write is reported by one "!WRITE_FAIL!" event: the reply handler
// posts a refusal with its exception code, this step every other failure of
// a write. A reset without packets reports its failure on its own.
bool ZelConnection::writePackets(std::uint8_t address, const std::vector<std::vector<std::uint8_t>>& packets,
                                 int resetMode)
{
    const bool isWrite = !packets.empty();
    OperationGuard operation(*this);
    if (!operation.begin("write", false)) {
        m_traceLog.line(!isWrite && resetMode != 0 ? "Cannot reset. Busy." : "Cannot save configuration. Busy.");
        if (isWrite)
            postEvent("!WRITE_FAIL!");
        return false;
    }
    if (!sendWritePackets(operation, address, packets)) {
        // The operation keeps its "write_fail" result.
        m_traceLog.line("Save failed.");
        return false;
    }
    operation.finish(std::string());
    if (resetMode == 0)
        return true;
    const PeerDescriptor transportPeer = peer();
    OperationGuard reset(*this);
    reset.begin("Reset", false); // the device restarts either way: follow it
    const bool restarted = factoryReset(reset, address, transportPeer, resetMode);
    if (!restarted && isWrite)
        postEvent("!WRITE_FAIL!");
    return restarted;
}

bool ZelConnection::sendWritePackets(OperationGuard& operation, std::uint8_t address,
                                     const std::vector<std::vector<std::uint8_t>>& packets)
{
    const std::int32_t count = static_cast<std::int32_t>(packets.size());
    for (std::int32_t k = 0; k < count; ++k) {
        const std::vector<std::uint8_t>& packet = packets[static_cast<std::size_t>(k)];
        const ByteCursor pdu(packet.data(), packet.size());
        operation.setProgressPercent(k, count);

        // Anything but the packet's own echo or a refusal (a late reply to
        // an earlier request) is no answer to it.
        auto send = [&](std::int32_t timeoutMs) {
            std::vector<std::uint8_t> reply = sendPacketBlock(address, pdu, timeoutMs);
            if (!isException(reply) && !echoesWrite(reply, packet))
                reply.clear();
            return reply;
        };
        std::vector<std::uint8_t> reply = send(0);
        if (reply.empty())
            reply = send(2 * m_replyTimeoutBaseMs);
        if (reply.empty()) {
            recreateTransport();
            reply = send(3 * m_replyTimeoutBaseMs);
        }
        if (reply.empty()) {
            operation.finish(kWriteFailed);
            m_traceLog.line("Write failed: no response");
            postEvent("!WRITE_FAIL!");
            return false;
        }
        if (isException(reply)) {
            // The reply handler has posted the refusal with its code.
            operation.finish(kWriteFailed);
            const unsigned code = reply.size() > 1 ? reply[1] : 0;
            m_traceLog.line("Write failed with error " + std::to_string(code));
            return false;
        }
    }
    return true;
}

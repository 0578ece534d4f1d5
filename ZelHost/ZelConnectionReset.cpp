#include <algorithm>

#include "ZelHost/DeviceModel.h"
#include "ZelHost/DevicePlace.h"
#include "ZelHost/ModbusLimits.h"
#include "ZelHost/OperationGuard.h"
#include "ZelHost/ResetConsole.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointWrite.h"

namespace {

// Reset modes: what the procedure does besides listening and reconnecting.
constexpr int kResetAfterSave = 1; // the device restarts by itself: no reset packet
constexpr int kRestoreConnection = 3;
constexpr int kRestoreFactory = 4;

// The reset command: the text "RESET." block-written to holding register
// 4800.
constexpr std::uint16_t kResetRegister = 4800;
constexpr std::uint8_t kResetText[] = {'R', 'E', 'S', 'E', 'T', '.'};

// A device that ran again after its restart answers at once; one that
// restarted blind has had its time.
constexpr std::int32_t kAnswerAfterRestartMs = 4000;

// Function, start register and quantity: what a function-16 reply echoes.
constexpr std::size_t kWriteEchoLength = 5;

enum class PacketAnswer
{
    None,
    Accepted,
    Refused,
};

PacketAnswer answerTo(const std::vector<std::uint8_t>& reply, const WritePacket& packet)
{
    if (!reply.empty() && reply[0] >= kExceptionFlag)
        return PacketAnswer::Refused;
    if (reply.size() >= kWriteEchoLength && std::equal(packet.begin(), packet.begin() + kWriteEchoLength, reply.begin()))
        return PacketAnswer::Accepted;
    return PacketAnswer::None; // nothing, or a late reply to something else
}

// Whole percents of the procedure: the first listening window runs from 30 to
// 60, the second from 60 to 90.
ResetConsole::ProgressFn listeningProgress(OperationGuard& operation, std::int32_t firstPercent)
{
    return [&operation, firstPercent](std::int32_t elapsedMs) {
        operation.setProgressPercent(firstPercent + 30 * elapsedMs / ResetConsole::kListenMs, 100);
    };
}

// The place at which the device answers once its reset is over: where it
// was, or for modes 3 and 4 at its factory address and, on a serial line,
// its factory speed. Address 0 when that is not known (the factory settings
// were not read), when the device goes to another network address and after
// a save, where the device may have moved elsewhere.
DevicePlace placeAfterReset(ZelConnection& connection, std::uint8_t address, const PeerDescriptor& peer, int mode)
{
    if (mode == kResetAfterSave)
        return {peer, 0};
    if (mode != kRestoreConnection && mode != kRestoreFactory)
        return {peer, address};
    std::lock_guard<std::recursive_mutex> lock(connection.mutex());
    const std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointByAddress(address);
    if (!endpoint || !endpoint->m_factory.isLoaded())
        return {peer, 0};
    const DevicePlace after = placeAfterFactoryReset({peer, address}, endpoint->m_factory);
    return after.peer == peer || peer.type == "RTU" ? after : DevicePlace{peer, 0};
}

// True when the device's model can be reset; its image then goes back to its
// defaults, to be read anew after the restart.
bool resetDeviceImage(ZelConnection& connection, std::uint8_t address)
{
    std::lock_guard<std::recursive_mutex> lock(connection.mutex());
    std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointByAddress(address);
    if (!endpoint || !findDeviceModel(endpoint->m_header.modelCode()).hasCapability(DeviceCapability::kFactoryReset))
        return false;
    endpoint->resetImage();
    return true;
}

// The reset packet, sent once more when the first send got no answer.
PacketAnswer sendResetPacket(ZelConnection& connection, OperationGuard& operation, std::uint8_t address)
{
    const WritePacket packet = makeWriteBlockPacket(kResetRegister, kResetText, sizeof kResetText);
    const ByteCursor pdu(packet.data(), packet.size());
    PacketAnswer answer = answerTo(connection.sendPacketBlock(address, pdu, 0), packet);
    operation.setProgressPercent(20, 100);
    if (answer == PacketAnswer::None) {
        answer = answerTo(connection.sendPacketBlock(address, pdu, 0), packet);
        operation.setProgressPercent(30, 100);
    }
    return answer;
}

} // namespace

bool ZelConnection::factoryReset(OperationGuard& operation, std::uint8_t address, const PeerDescriptor& peer, int mode)
{
    operation.setProgressPercent(0, 100);
    postEvent("RESET.Begin");
    operation.setProgressPercent(10, 100);

    // Where the device answers afterwards is known only before its image
    // goes back to the defaults.
    const DevicePlace answersAt = placeAfterReset(*this, address, peer, mode);
    // The restart after a save comes from the device itself and is followed
    // on every model; only the reset packet needs the model's support.
    if (!resetDeviceImage(*this, address) && mode != kResetAfterSave) {
        m_traceLog.line("Failure: Device does not support reset packet.");
        return false;
    }
    if (mode != kResetAfterSave) {
        const PacketAnswer answer = sendResetPacket(*this, operation, address);
        if (isWindingDown())
            return false;
        if (answer == PacketAnswer::Refused) {
            // The device stays as it was, and so does the transport.
            m_traceLog.line("Reset refused by the device.");
            return false;
        }
        if (answer == PacketAnswer::None) {
            postEvent("RESET.NoResponse");
            m_traceLog.line("Reset: no response.");
        }
    }
    operation.setProgressPercent(30, 100);
    if (!awaitRestart(operation, peer, mode))
        return false;
    // A device at another line speed is asked there, through a transport of
    // its own.
    const auto answers = [&] {
        return answersAt.peer == peer ? answersWithin(answersAt.address, kAnswerAfterRestartMs)
                                      : answersElsewhere(answersAt.peer, answersAt.address, kAnswerAfterRestartMs);
    };
    if (answersAt.address != 0 && m_backend && !answers()) {
        postEvent("RESET.NoAnswer");
        m_traceLog.line("Device #" + std::to_string(answersAt.address) + " does not answer after its restart.");
        return false;
    }
    operation.setProgressPercent(100, 100);
    return true;
}

bool ZelConnection::awaitRestart(OperationGuard& operation, const PeerDescriptor& peer, int mode)
{
    // The console is read on the line itself, so the transport lets it go.
    PeerDescriptor line = peer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_backend) {
            line = m_backend->peer();
            m_backend->close();
        } else {
            m_traceLog.line("Attempting to reset wrong connection.");
        }
    }

    // A connection asked to stop (or to hold, as the program closes) ends the
    // procedure at once and is given no new transport.
    ResetConsole console(line, [this] { return isWindingDown(); });
    postEvent("RESET.Wait1");
    // Without a console command the device only runs again once its prompt
    // timed out: nothing may be sent to it before.
    const bool typesCommand = mode == kRestoreConnection || mode == kRestoreFactory;
    if (!console.listen(typesCommand, listeningProgress(operation, 30)))
        return false;
    if (typesCommand) {
        if (console.state() != ResetConsole::State::AwaitingInput) {
            postEvent("RESET.NoWaitInput");
            m_traceLog.line("Didn't get [[WAIT INPUT]]. Failed to reset to factory settings");
            console.close();
            return false;
        }
        console.sendCommand(mode == kRestoreConnection ? "RCONN" : "RFACT");
        postEvent("RESET.Factory");
        if (!console.listen(false, listeningProgress(operation, 60)))
            return false;
    }
    console.close();
    postEvent(console.state() == ResetConsole::State::Running ? "RESET.Run" : "RESET.Blind");
    operation.setProgressPercent(90, 100);
    if (!console.text().empty()) {
        m_traceLog.line("Device output:");
        m_traceLog.write(console.text());
        m_traceLog.endLine();
    }

    if (isWindingDown())
        return false;
    std::shared_ptr<ZelConnectionBackend> rebuilt = makeConnectionBackend(line);
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_backend = rebuilt;
    }
    if (rebuilt) {
        m_traceLog.line("Reconnecting after reset to " + line.address);
        rebuilt->open();
    } else {
        m_traceLog.line("Failed to recreate connection" + line.address);
        postEvent("RESET.NoReconnect");
    }
    return true;
}

#include <algorithm>

#include "ZelHost/BlockFiling.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DevicePlace.h"
#include "ZelHost/ModbusLimits.h"
#include "ZelHost/OperationGuard.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "qv4/core/TextCursor.h"

namespace {

constexpr char kWriteFailed[] = "write_fail";
// Function, start register and quantity: what a function-16 reply echoes.
constexpr std::size_t kWriteEchoLength = 5;
// "!USERTAG" commands come back as events once everything before them ran:
// the user interface ends with one what it posts together.
constexpr std::string_view kUserTag = "!USERTAG";
constexpr int kReadBackTries = 3;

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

// The device holds what it accepted: the image takes it now.
void fileAccepted(ZelConnection& connection, std::uint8_t address, const std::vector<std::uint8_t>& packet)
{
    std::lock_guard<std::recursive_mutex> lock(connection.mutex());
    if (const std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointByAddress(address))
        fileAcceptedWrite(*endpoint, ByteCursor(packet.data(), packet.size()));
}

// After a failed packet nobody knows what the device holds of it, and the
// packets behind it were not sent: what they carry is read again, so that
// nothing goes on showing values the device may not have.
void rereadUnwritten(ZelConnection& connection, std::uint8_t address,
                     const std::vector<std::vector<std::uint8_t>>& packets, std::size_t failed)
{
    std::uint16_t configMask = 0;
    std::vector<std::int32_t> stringIds;
    {
        std::lock_guard<std::recursive_mutex> lock(connection.mutex());
        const std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointByAddress(address);
        if (!endpoint)
            return;
        for (std::size_t k = failed; k < packets.size(); ++k) {
            const WriteReread reread = unfileFailedWrite(*endpoint, ByteCursor(packets[k].data(), packets[k].size()));
            configMask |= reread.configMask;
            if (reread.stringId != WriteReread::kNoString)
                stringIds.push_back(reread.stringId);
        }
    }
    if (configMask != 0)
        connection.postBackgroundCommand(addressedIndexText("?CONFIGS", address, configMask));
    for (std::int32_t id : stringIds)
        connection.postBackgroundCommand(addressedIndexText("?STR", address, id));
}

enum class ReadBack
{
    kHolds,    // the device holds what the packet carries
    kDiffers,  // it answered with something else
    kUnknown,  // it refused the read, or the packet is not one that can be read back
    kNoAnswer, // the read went unanswered
};

// Whether the device holds what the function-16 packet wrote: its registers
// read back.
ReadBack readBack(ZelConnection& connection, std::uint8_t address, const std::vector<std::uint8_t>& packet)
{
    if (packet.size() < 6 || packet[0] != 16)
        return ReadBack::kUnknown;
    const std::uint8_t read[] = {3, packet[1], packet[2], packet[3], packet[4]};
    const std::vector<std::uint8_t> reply = connection.sendPacketBlock(address, ByteCursor(read, sizeof read), 0);
    if (reply.empty())
        return ReadBack::kNoAnswer;
    // A refusal of the read tells nothing of the write.
    if (reply.size() < 2 || reply[0] != 3)
        return ReadBack::kUnknown;
    const auto data = packet.begin() + 6;
    const std::size_t count = packet.size() - 6;
    if (reply.size() != count + 2 || !std::equal(data, packet.end(), reply.begin() + 2))
        return ReadBack::kDiffers;
    return ReadBack::kHolds;
}

// A save command (">HDR@17|...", "STRF++@17|...") for the device at address.
bool isSaveFor(std::string_view command, std::uint8_t address)
{
    if (!command.starts_with('>') && !command.starts_with("STRF++"))
        return false;
    const std::size_t at = command.find('@');
    if (at == std::string_view::npos)
        return false;
    qv4::TextCursor<char> cursor(command.data() + at + 1, command.data() + command.size());
    std::uint8_t target = 0;
    return cursor.parseUInt8(target) && target == address && (cursor.isEmpty() || cursor.skipLiteral("|"));
}

} // namespace

// A failed write is reported by one "!WRITE_FAIL!" event: the reply handler
// posts a refusal with its exception code, this step every other failure of
// a write. A reset without packets reports its failure on its own.
bool ZelConnection::writePackets(std::uint8_t address, const std::vector<std::vector<std::uint8_t>>& packets,
                                 int resetMode)
{
    const bool isWrite = !packets.empty();
    if (isWrite && m_unsentSaves.count > 0 && m_unsentSaves.address == address) {
        --m_unsentSaves.count;
        m_traceLog.line("Not sent: an earlier write of the same save failed.");
        return false;
    }
    if (isWrite && !endpointByAddress(address)) {
        // The device left this address (a move), or the user removed it:
        // what was to be written to it stays unsent.
        m_traceLog.line("Not sent: device #" + std::to_string(address) + " has no entry.");
        postEvent("!WRITE_FAIL!");
        dropFollowingSaves(address);
        return false;
    }
    OperationGuard operation(*this);
    if (!operation.begin("write", false)) {
        m_traceLog.line(!isWrite && resetMode != 0 ? "Cannot reset. Busy." : "Cannot save configuration. Busy.");
        if (isWrite) {
            postEvent("!WRITE_FAIL!");
            dropFollowingSaves(address);
        }
        return false;
    }
    std::size_t lost = 0;
    const WriteOutcome sent = sendWritePackets(operation, address, packets, lost);
    if (sent == WriteOutcome::Failed) {
        // The operation keeps its "write_fail" result.
        m_traceLog.line("Save failed.");
        dropFollowingSaves(address);
        return false;
    }
    operation.finish(std::string());
    if (sent == WriteOutcome::Sent && resetMode == 0)
        return true;
    const PeerDescriptor transportPeer = peer();
    OperationGuard reset(*this);
    reset.begin("Reset", false); // the device restarts either way: follow it
    if (sent == WriteOutcome::AnswerLost) {
        if (followLostWrite(reset, address, packets[lost], transportPeer))
            return true;
        dropFollowingSaves(address);
        return false;
    }
    const bool restarted = factoryReset(reset, address, transportPeer, resetMode);
    if (!restarted && isWrite)
        postEvent("!WRITE_FAIL!");
    return restarted;
}

ZelConnection::WriteOutcome ZelConnection::sendWritePackets(OperationGuard& operation, std::uint8_t address,
                                                           const std::vector<std::vector<std::uint8_t>>& packets,
                                                           std::size_t& lost)
{
    const std::int32_t count = static_cast<std::int32_t>(packets.size());
    for (std::int32_t k = 0; k < count; ++k) {
        const std::vector<std::uint8_t>& packet = packets[static_cast<std::size_t>(k)];
        const ByteCursor pdu(packet.data(), packet.size());
        operation.setProgressPercent(k, count);

        // A packet is sent once: its answer may only be late. Anything but
        // the packet's own echo or a refusal is no answer to it. To a device
        // silent past any answer the packet goes as its probe: its plain
        // wait, and a miss tells nothing new of the transport. Still silent,
        // the device is read back once; no late answer is looked for, which
        // would hold the line for a device that answers nothing.
        const bool wasSilent = isSilentPastAnyAnswer(address);
        m_probing = wasSilent;
        std::vector<std::uint8_t> reply = sendPacketBlock(address, pdu, 0);
        m_probing = false;
        bool unsure = m_lastAnswerUnsure;
        const bool silent = reply.empty() && wasSilent && isSilent(address);
        if (reply.empty() && !silent && !restartsDevice(pdu) && endpointByAddress(address)) {
            // Its answer may only be late: it is looked for a while more.
            reply = awaitLateWriteAnswer(address, pdu, unsure);
            if (!reply.empty() && !unsure)
                postWriteAnswer(address, reply);
        }
        if (!isException(reply) && !echoesWrite(reply, packet))
            reply.clear();
        if (reply.empty() && restartsDevice(pdu)) {
            // Sent again blind, it could reach another device at the
            // device's old place, or move the device on once more.
            m_traceLog.line("No answer to a write that restarts the device.");
            rereadUnwritten(*this, address, packets, static_cast<std::size_t>(k) + 1);
            lost = static_cast<std::size_t>(k);
            return WriteOutcome::AnswerLost;
        }
        if (reply.empty() || unsure) {
            // No answer, or one that may be another write's: what the
            // device holds tells.
            m_traceLog.line(reply.empty() ? "No answer to a write: reading it back."
                                           : "A write's answer may be another write's: reading it back.");
            // A read may be sent again, it changes nothing; not to a device
            // that stopped answering.
            m_probing = silent;
            ReadBack held = readBack(*this, address, packet);
            m_probing = false;
            for (int tries = 1; tries < kReadBackTries && held == ReadBack::kNoAnswer && !isSilent(address); ++tries)
                held = readBack(*this, address, packet);
            if (held == ReadBack::kNoAnswer)
                held = ReadBack::kUnknown;
            if (held == ReadBack::kHolds) {
                reply = std::vector<std::uint8_t>(packet.begin(), packet.begin() + kWriteEchoLength);
                postWriteAnswer(address, reply);
            } else if (held != ReadBack::kHolds && isException(reply)) {
                // Its refusal, which the reply handler left to this step.
                postWriteAnswer(address, reply);
            } else if (held == ReadBack::kUnknown && !reply.empty()) {
                // The device cannot be read back: its echo is taken.
                m_traceLog.line("The write could not be read back: its echo is taken.");
                postWriteAnswer(address, reply);
            } else {
                // The device does not hold it, or cannot tell: it failed.
                reply.clear();
            }
        }
        if (reply.empty()) {
            operation.finish(kWriteFailed);
            m_traceLog.line("Write failed: no response");
            postEvent("!WRITE_FAIL!");
            rereadUnwritten(*this, address, packets, static_cast<std::size_t>(k));
            return WriteOutcome::Failed;
        }
        if (isException(reply)) {
            // The refusal with its code is posted (by the reply handler, or
            // above once read back).
            operation.finish(kWriteFailed);
            const unsigned code = reply.size() > 1 ? reply[1] : 0;
            m_traceLog.line("Write failed with error " + std::to_string(code));
            rereadUnwritten(*this, address, packets, static_cast<std::size_t>(k));
            return WriteOutcome::Failed;
        }
        fileAccepted(*this, address, packet);
    }
    return WriteOutcome::Sent;
}

// As long as a late answer is looked for at all, past the write's own wait:
// its echo or refusal, if it comes; unsure when it could be another write's.
// Meanwhile the device owes the answer; where answers name their requests
// the line serves the other devices' live values and log pages.
std::vector<std::uint8_t> ZelConnection::awaitLateWriteAnswer(std::uint8_t address, ByteCursor pdu, bool& unsure)
{
    m_lateWrite = LateWrite{};
    m_lateWrite.awaiting = true;
    m_lateWrite.request = expectationOf(address, pdu);
    qv4::Stopwatch waited;
    waited.start();
    constexpr std::int32_t kLookedForMs = LateReplyWatch::kLongestReplyMs + LateReplyWatch::kLateHorizonMs;
    noteOwed(address, kLookedForMs, kLookedForMs);
    while (!m_lateWrite.got && waited.elapsedMs() < kLookedForMs && m_runState.load() != kStopping) {
        pump(std::min(zelRemainingWaitMs(kLookedForMs, waited.elapsedMs()), kLookoutSliceMs));
        // Where an answer names only its device, another device's answer
        // could break into the late one, which may come in pieces: the line
        // waits for it.
        if (!m_lateWrite.got && repliesNameTheirRequest())
            serveOthers(address);
    }
    m_lateWrite.awaiting = false;
    unsure = !m_lateWrite.sure;
    return m_lateWrite.got ? m_lateWrite.answer : std::vector<std::uint8_t>{};
}

// The other devices' due live values and their next log page, from within
// a command: their exchanges are not the command's, and a page whose device
// cannot be asked is parked as in the thread's loop.
void ZelConnection::serveOthers(std::uint8_t address)
{
    const bool userWork = m_userWork;
    const bool deferred = m_deferred;
    const std::uint8_t deferredAddress = m_deferredAddress;
    m_userWork = false;
    for (std::uint8_t other : readyDevices()) {
        if (other != address)
            sendDuePoll(other);
    }
    postLogRequests();
    const std::string page = takeLogPageOfOthers(address);
    if (!page.empty()) {
        m_deferred = false;
        runCommandWord(page);
        if (m_deferred)
            park(WorkLevel::kBackground, page);
    }
    m_userWork = userWork;
    m_deferred = deferred;
    m_deferredAddress = deferredAddress;
}

std::string ZelConnection::takeLogPageOfOthers(std::uint8_t address)
{
    const std::string own = addressedText("?LOG", address) + "#";
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = std::find_if(m_backgroundCommands.begin(), m_backgroundCommands.end(),
                                    [&](const std::string& c) { return c.starts_with("?LOG@") && !c.starts_with(own); });
    if (found == m_backgroundCommands.end())
        return std::string();
    std::string page = std::move(*found);
    m_backgroundCommands.erase(found);
    return page;
}

// What the reply handler posts for a write's answer it takes.
void ZelConnection::postWriteAnswer(std::uint8_t address, const std::vector<std::uint8_t>& reply)
{
    if (reply.empty())
        return;
    if (reply[0] == 16) {
        postCommand("!WRITE_OK!");
        postEvent("!WRITE_OK!");
    } else if (reply[0] == (16 | kExceptionFlag)) {
        postEvent("!WRITE_FAIL!" + std::to_string(reply.size() >= 2 ? reply[1] : 255));
    } else if (reply[0] == 5) {
        postEvent(addressedText("!WRITE_COIL_OK!", address));
    }
}

// The saves that the user interface posted with the failed one were meant to
// follow it: they run (the workers see them) without sending anything.
void ZelConnection::dropFollowingSaves(std::uint8_t address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto end = std::find_if(m_commands.begin(), m_commands.end(),
                                  [](const std::string& command) { return command.starts_with(kUserTag); });
    if (end == m_commands.end())
        return;
    m_unsentSaves.address = address;
    m_unsentSaves.count = static_cast<int>(
        std::count_if(m_commands.begin(), end, [address](const std::string& command) { return isSaveFor(command, address); }));
}

bool ZelConnection::isWindingDown() const
{
    return m_runState.load() == kStopping || (m_holdRequested.load() && !m_searching);
}

// Asking whether a device answers at a place: at an address of the
// connection's own peer, or at another peer (the network address or line
// speed a write gave the device) through a transport of its own. A write
// that restarts the device and got no answer is followed this way.
#include <algorithm>

#include "ZelHost/BlockFiling.h"
#include "ZelHost/DevicePlace.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/OperationGuard.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "qv4/core/Stopwatch.h"

namespace {

// The restart that follows a save.
constexpr int kResetAfterSave = 1;
// A device that ran again answers at once; it is asked this long at a place
// before it counts as silent there.
constexpr std::int32_t kAskMs = 2000;
// Reads of the written block where the device was.
constexpr int kOldPlaceReads = 2;

enum class Found
{
    Moved,  // it answers where the write puts it, or holds the written block
    Stayed, // it answers where it was, without the written block
    Silent,
};

std::string placeText(const DevicePlace& place)
{
    std::string text = "#" + std::to_string(place.address) + " on " + place.peer.address;
    if (place.peer.port != 0)
        text += ":" + std::to_string(place.peer.port);
    if (place.peer.speed != 0)
        text += " at " + std::to_string(place.peer.speed) + " bit/s";
    return text;
}

} // namespace

bool ZelConnection::followLostWrite(OperationGuard& operation, std::uint8_t address,
                                    const std::vector<std::uint8_t>& packet, const PeerDescriptor& home)
{
    struct Searching {
        bool& flag;
        explicit Searching(bool& f) : flag(f) { flag = true; }
        ~Searching() { flag = false; }
    } searching(m_searching);
    const ByteCursor pdu(packet.data(), packet.size());
    const WrittenRegisters written = zelWrittenRegisters(pdu);
    const DevicePlace from{home, address};
    DevicePlace to = from;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address);
        const TcpBlock current = endpoint ? endpoint->m_ethernet : TcpBlock();
        const bool currentRead = endpoint && endpoint->isBlockRead(TcpBlock::kRegister);
        to = placeAfterWrite(from, pdu, currentRead ? &current : nullptr);
    }
    if (!awaitRestart(operation, home, kResetAfterSave)) {
        m_traceLog.line("The device was not looked for: it answers " + placeText(from) + " or " + placeText(to) +
                        ", or at neither.");
        postEvent("!WRITE_FAIL!");
        return false;
    }

    // Where it was, the block it holds tells whether it took the write.
    Found found = Found::Silent;
    const auto registers = static_cast<std::uint8_t>((written.data.size() + 1) / 2);
    const std::uint8_t read[] = {3, static_cast<std::uint8_t>(written.firstRegister >> 8),
                                 static_cast<std::uint8_t>(written.firstRegister & 0xFF), 0, registers};
    for (int k = 0; k < kOldPlaceReads && found == Found::Silent && !isWindingDown(); ++k) {
        const std::vector<std::uint8_t> reply = sendPacketBlock(address, ByteCursor(read, sizeof read), 0);
        if (reply.empty())
            continue;
        const bool holds = reply.size() == 2 + written.data.size() &&
                           std::equal(written.data.cur, written.data.end, reply.begin() + 2);
        found = holds ? Found::Moved : Found::Stayed;
    }
    if (found == Found::Silent && !(to == from) && !isWindingDown()) {
        const bool answers =
            to.peer == home ? answersWithin(to.address, kAskMs) : answersElsewhere(to.peer, to.address, kAskMs);
        found = answers ? Found::Moved : Found::Silent;
    }

    switch (found) {
    case Found::Moved: {
        m_traceLog.line("The device took the write: it answers " + placeText(to) + ".");
        // It restarted: nothing of its image is the device's any more.
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (const std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address))
                endpoint->resetImage();
        }
        postEvent("!WRITE_MOVED!");
        return true;
    }
    case Found::Stayed:
        // The block just read is the device's.
        m_traceLog.line("The device did not take the write: it answers " + placeText(from) + " as before.");
        postEvent("!WRITE_STAYED!");
        return false;
    case Found::Silent:
        break;
    }
    m_traceLog.line("The device answers neither " + placeText(from) + " nor " + placeText(to) + ".");
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (const std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address))
            unfileFailedWrite(*endpoint, pdu);
    }
    postEvent("!WRITE_SILENT!");
    return false;
}

bool ZelConnection::answersWithin(std::uint8_t address, std::int32_t ms)
{
    qv4::Stopwatch waited;
    waited.start();
    do {
        if (probe(address))
            return true;
    } while (waited.elapsedMs() < ms && !isWindingDown());
    return false;
}

// The connection's own transport waits, closed (a serial port must be free
// for the other speed), and comes back afterwards; peer() and statusText()
// go on telling about it meanwhile.
bool ZelConnection::answersElsewhere(const PeerDescriptor& peer, std::uint8_t address, std::int32_t ms)
{
    const std::shared_ptr<ZelConnectionBackend> visiting = makeConnectionBackend(peer);
    if (!visiting)
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_homeBackend = m_backend;
        if (m_homeBackend)
            m_homeBackend->close();
        m_backend = visiting;
    }
    m_traceLog.line("Asking at " + placeText({peer, address}));
    visiting->open();
    const bool answered = answersWithin(address, ms);
    visiting->close();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_backend = m_homeBackend;
        m_homeBackend.reset();
    }
    return answered;
}

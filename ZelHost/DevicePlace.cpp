/*
 * Works out where a device will answer after a write packet or a factory reset. Each function
 * copies the current place and changes only what the written or read settings name. The block a
 * write carries is found from the packet's first written register. restartsDevice uses the same
 * register to tell which writes make the device restart.
 */
#include "ZelHost/DevicePlace.h"

#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/ZelEndpointWrite.h"

namespace {

// A speed code counts units of 1200 bit/s.
constexpr std::int32_t kBaudUnit = 1200;

std::string dottedText(const Ipv4Address& ip)
{
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

// The block the packet writes from its first register; false when it writes
// another one.
template <class Block>
bool writtenBlock(ByteCursor packet, Block& block)
{
    const WrittenRegisters written = zelWrittenRegisters(packet);
    // The && short-circuits, so assign only fills the block when the first register matches this
    // block.
    return written.firstRegister == Block::kRegister && block.assign(written.data.cur, written.data.size());
}

} // namespace

DevicePlace placeAfterWrite(const DevicePlace& from, ByteCursor packet, const TcpBlock* current)
{
    DevicePlace to = from;
    GenBlock general;
    TcpBlock network;
    if (writtenBlock(packet, general)) {
        to.address = general.modbusAddress();
        // Only a serial peer has a line speed, so a TCP peer keeps its speed unchanged.
        if (to.peer.type == "RTU")
            to.peer.speed = deviceLineSpeed(general.baudCode());
    } else if (writtenBlock(packet, network) && to.peer.type == "TCP" && current != nullptr &&
               (network.ip() != current->ip() || network.port() != current->port())) {
        // If the network block repeats the current address and port, the peer stays as it is. It
        // also stays unchanged when current is null.
        to.peer.address = dottedText(network.ip());
        to.peer.port = network.port();
    }
    return to;
}

DevicePlace placeAfterFactoryReset(const DevicePlace& from, const FactBlock& factory)
{
    DevicePlace to = from;
    to.address = factory.modbusAddress();
    if (to.peer.type == "RTU")
        to.peer.speed = deviceLineSpeed(factory.baudCode());
    return to;
}

bool restartsDevice(ByteCursor packet)
{
    const std::uint16_t first = zelWrittenRegisters(packet).firstRegister;
    return first == GenBlock::kRegister || first == TcpBlock::kRegister || first == SrvBlock::kRegister;
}

std::int32_t deviceLineSpeed(std::uint8_t baudCode)
{
    // Code 16 gives 19200 bit/s. The largest code, 255, gives 306000, which fits easily.
    return baudCode * kBaudUnit;
}

/*
 * Turns edits made on the pages into save commands for one device. Each writer checks its
 * arguments and the device's entry, builds one register-write packet per block, string or register
 * from the caller's block or a changed copy of the image, and posts the packets with postCommand.
 * The command word, such as ">TCP" or "STRF++", is addressed to the device's current Modbus
 * address. A false return means nothing was posted. True can also mean there was nothing to post.
 */
#include "ZelHost/AlgCfgBlock.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DevicePlace.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/DeviceText.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/InputBlocks.h"
#include "ZelHost/MaximCrc8.h"
#include "ZelHost/NetworkBlocks.h"
#include "ZelHost/RtcBlock.h"
#include "ZelHost/SecBlock.h"
#include "ZelHost/SimBlock.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointWrite.h"

// The writers run on the user-interface thread. Each builds its packets under
// the connection's lock and posts them in a save command; the image takes a
// block only when the device has accepted it (ZelConnection::sendWritePackets).
// A block the image does not hold from the device is never written: its
// bytes that the pages do not show would be filler.

namespace {

// Speeds travel as a one-byte code in units of 1200: 9600 is code 8 and 115200 is code 96.
constexpr std::uint32_t kBaudUnit = 1200;
// A header with the model code 'F','F' is renamed with the code 'f','E'.
constexpr ModelCode kUnnamedModel{'F', 'F'};
constexpr ModelCode kNamedModel{'f', 'E'};

template <class Block>
WritePacket blockPacket(std::uint16_t reg, const Block& block)
{
    return makeWriteBlockPacket(reg, block.data(), Block::kSize);
}

// Posts the block write of a block that the image holds from the device.
template <class Block>
bool writeReadBlock(ZelConnection& connection, std::int32_t endpointId, std::string_view word, std::uint16_t reg,
                    const Block& block)
{
    // The check and the post happen under one lock. A missing entry, or a block never read from
    // the device, gives false and posts nothing.
    std::lock_guard<std::recursive_mutex> lock(connection.mutex());
    std::shared_ptr<ZelEndpointBackend> endpoint = connection.endpointById(endpointId);
    if (!endpoint || !endpoint->isBlockRead(reg))
        return false;
    connection.postCommand(addressedPacketsText(word, endpoint->m_modbusAddress, blockPacket(reg, block)));
    return true;
}

// A speed the device's code table holds.
bool isValidSpeed(std::uint32_t speed)
{
    // For example, 9600 gives code 8 with no remainder, and 1000 fails on its remainder. 307200
    // gives code 256, which does not fit in one byte, so it fails before the code table is asked.
    const std::uint32_t code = speed / kBaudUnit;
    return speed % kBaudUnit == 0 && code <= 0xFF && isValidBaudCode(static_cast<std::uint8_t>(code));
}

// The 8 name bytes up to a zero byte and the unit letter, as the logs show
// an input: ["name";u]
std::string inputText(const InCfgBlock& block)
{
    // An input named "Temp" with unit C is logged as ["Temp";C].
    return "[\"" + block.name() + "\";" + block.unit() + "]";
}

} // namespace

bool ZelConnection::writeIdentifiers(std::int32_t endpointId, std::string_view name, std::uint8_t modbusAddress,
                                     std::uint32_t speed)
{
    // An address or speed the device cannot use would cut it off the bus.
    if (modbusAddress < kMinDeviceAddress || modbusAddress > kMaxDeviceAddress || !isValidSpeed(speed))
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::shared_ptr<ZelEndpointBackend> endpoint = endpointById(endpointId);
    if (!endpoint || !endpoint->isBlockRead(HdrBlock::kRegister) || !endpoint->isBlockRead(GenBlock::kRegister))
        return false;
    // The commands go to the address the device answers at now, not to the new modbusAddress.
    const std::uint8_t address = endpoint->m_modbusAddress;
    PacketList packets;

    HdrBlock header = endpoint->m_header;
    // Only the first 16 characters of name are compared, so a longer name whose first 16
    // characters equal the stored name posts nothing.
    if (header.name() != name.substr(0, 16)) {
        header.setName(name);
        const ModelCode model = header.modelCode();
        if (model.type == kUnnamedModel.type && model.variant == kUnnamedModel.variant)
            header.setModelCode(kNamedModel);
        packets.push_back(blockPacket(HdrBlock::kRegister, header));
        postCommand(addressedPacketsText(">HDR", address, packets));
    }

    GenBlock general = endpoint->m_general;
    const bool addressChanged = general.modbusAddress() != modbusAddress;
    // The old speed comes from the stored code: code 8 gives 9600, so a request for 9600 counts as
    // no change.
    const std::uint32_t oldSpeed = general.baudCode() * kBaudUnit;
    const bool speedChanged = oldSpeed != speed;
    if (addressChanged)
        m_traceLog.line("Change ID from " + std::to_string(general.modbusAddress()) + " to "
                        + std::to_string(modbusAddress));
    if (speedChanged)
        m_traceLog.line("Change RS485 speed from " + std::to_string(oldSpeed) + " to " + std::to_string(speed));
    if (addressChanged || speedChanged) {
        general.setModbusAddress(modbusAddress);
        general.setBaudCode(static_cast<std::uint8_t>(speed / kBaudUnit));
        packets.push_back(blockPacket(GenBlock::kRegister, general));
        // After a name change, packets still holds the header packet, so this command carries both
        // blocks, header first.
        postCommand(addressedPacketsText(">GEN", address, packets));
    }
    // True even when the name, address and speed were all unchanged and nothing was posted.
    return true;
}

bool ZelConnection::writeSecurity(std::int32_t endpointId, const SecBlock& block)
{
    return writeReadBlock(*this, endpointId, ">SECURITY", SecBlock::kRegister, block);
}

bool ZelConnection::writeEthernet(std::int32_t endpointId, const TcpBlock& block)
{
    return writeReadBlock(*this, endpointId, ">TCP", TcpBlock::kRegister, block);
}

bool ZelConnection::writeInputConfig(std::int32_t endpointId, const InCfgBlock& block, int index)
{
    if (index < 0 || index >= ZelEndpointBackend::kInputCount)
        return false;
    // Each input has its own block register: index 2 writes InCfgBlock::kFirstRegister + 2.
    const auto reg = static_cast<std::uint16_t>(InCfgBlock::kFirstRegister + index);
    if (!writeReadBlock(*this, endpointId, ">INPUTS", reg, block))
        return false;
    m_traceLog.line("Write input config #" + std::to_string(index) + ": " + inputText(block));
    return true;
}

bool ZelConnection::writeAlgorithm(std::int32_t endpointId, const AlgCfgBlock& block, int index)
{
    if (index < 0 || index >= ZelEndpointBackend::kAlgorithmCount)
        return false;
    const auto reg = static_cast<std::uint16_t>(AlgCfgBlock::kFirstRegister + index);
    if (!writeReadBlock(*this, endpointId, ">ALGO", reg, block))
        return false;
    m_traceLog.line("Write trigger config #" + std::to_string(index) + ": " + block.traceText());
    return true;
}

bool ZelConnection::writeApproximation(std::int32_t endpointId, const ApproxBlock& block)
{
    return writeReadBlock(*this, endpointId, ">APPROX", ApproxBlock::kRegister, block);
}

bool ZelConnection::writeServers(std::int32_t endpointId, const SrvBlock& block)
{
    return writeReadBlock(*this, endpointId, ">SERVERS", SrvBlock::kRegister, block);
}

bool ZelConnection::writeSim(std::int32_t endpointId, const SimBlock& block)
{
    return writeReadBlock(*this, endpointId, ">SIM", SimBlock::kRegister, block);
}

bool ZelConnection::writeClock(std::int32_t endpointId, const RtcBlock& clock)
{
    // Unlike the block writers, the clock needs no block read from the device; any known endpoint
    // gets the packet.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::uint8_t address = addressOfEndpoint(endpointId);
    if (address == 0)
        return false;
    postCommand(addressedPacketsText(">RTC", address, makeWriteClockPacket(clock)));
    return true;
}

bool ZelConnection::writeString(std::int32_t endpointId, std::int32_t stringId, const std::wstring& text)
{
    const DeviceStringSlot slot = deviceStringSlot(stringId);
    if (!slot.exists)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::shared_ptr<ZelEndpointBackend> endpoint = endpointById(endpointId);
    if (!endpoint)
        return false;
    const auto cached = endpoint->m_strings.find(stringId);
    // Text equal to the cached copy needs no write and counts as success.
    if (cached != endpoint->m_strings.end() && cached->second == text)
        return true;
    // The device has no such string: it would refuse the write.
    if (cached != endpoint->m_strings.end() && cached->second == unsupportedStringMarker)
        return false;

    // [CRC-8][text, zero-padded][0]: the last byte stays 0.
    std::vector<std::uint8_t> bytes(slot.byteSize, 0);
    // The encoder fills bytes 1 to size - 2. For a 34-byte slot the text gets 32 bytes and byte 33
    // stays 0. Text the encoder rejects posts nothing.
    if (!encodeDeviceText(bytes.data() + 1, bytes.data() + bytes.size() - 1, text.c_str(), kDeviceTextCodePage))
        return false;
    // The CRC covers every byte after itself, including the trailing zero: size - 1 bytes, which
    // is 33 in the example above.
    bytes[0] = maximCrc8(bytes.data() + 1, bytes.size() - 1);
    const auto reg = static_cast<std::uint16_t>(kFirstStringRegister + stringId);
    postCommand(addressedPacketsText(">STR", endpoint->m_modbusAddress,
                                     makeWriteRegistersPacket(reg, bytes.data(), bytes.size())));
    return true;
}

bool ZelConnection::commitStrings(std::int32_t endpointId, std::int32_t value)
{
    const std::uint8_t address = addressOfEndpoint(endpointId);
    if (address == 0)
        return false;
    // The word "STRF++" makes this a save in isSaveFor's sense, like the ">" words. So it is also
    // left unsent after an earlier save to the same device failed. The value is cut to 16 bits, so
    // 70000 arrives as 4464.
    postCommand(addressedPacketsText("STRF++", address,
                                     makeWriteRegisterPacket(kStringCommitRegister, static_cast<std::uint16_t>(value))));
    return true;
}

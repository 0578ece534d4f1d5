/*
 * Builds the byte form of Modbus read requests and the text form of a queued request, and posts
 * requests to the connection that serves a device. enqueuePacket is the way out: it checks the PDU
 * with isSendableRequestPdu, finds the connection by endpoint id, asks it for the device address
 * and posts a "MODBUS" command whose tail is toText for that address. hexBytesSpaced writes the
 * PDU bytes both inside that text and in the log line for a refused packet.
 */
#include "ZelHost/RequestPacket.h"

#include "ZelHost/ModbusFrame.h"
#include "ZelHost/ModbusLimits.h"
#include "ZelHost/ZelConnection.h"
#include "qv4/core/Logger.h"

namespace {

// Function code, then start and count, each big-endian: function 4, start 0x006F, count 3 gives 04
// 00 6F 00 03. The other fields keep their defaults.
RequestPacket makeReadPacket(std::uint8_t function, std::uint16_t start, std::uint16_t count)
{
    RequestPacket packet;
    packet.pdu = {function,
                  static_cast<std::uint8_t>(start >> 8),
                  static_cast<std::uint8_t>(start),
                  static_cast<std::uint8_t>(count >> 8),
                  static_cast<std::uint8_t>(count)};
    return packet;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

std::string RequestPacket::toText(std::uint8_t address) const
{
    std::string text = ">" + std::to_string(address) + ":{[";
    text += hexBytesSpaced(ByteCursor(pdu.data(), pdu.size()));
    // The period is printed as unsigned, which matches the unsigned read in
    // RequestQueueEntry::parse.
    text += "];" + std::to_string(static_cast<std::uint32_t>(periodMs));
    text += ";" + std::to_string(repeats);
    text += ";" + quoted(tag) + ";" + quoted(doneEvent) + ";";
    text += onlyWhenActive ? "A}" : "*}";
    return text;
}

RequestPacket makeReadCoilsPacket(std::uint16_t start, std::uint16_t count)
{
    return makeReadPacket(1, start, count);
}

RequestPacket makeReadDiscreteInputsPacket(std::uint16_t start, std::uint16_t count)
{
    return makeReadPacket(2, start, count);
}

RequestPacket makeReadHoldingRegistersPacket(std::uint16_t start, std::uint16_t count)
{
    return makeReadPacket(3, start, count);
}

RequestPacket makeReadInputRegistersPacket(std::uint16_t start, std::uint16_t count)
{
    return makeReadPacket(4, start, count);
}

bool isSendableRequestPdu(const std::vector<std::uint8_t>& bytes)
{
    const ByteCursor all(bytes.data(), bytes.size());
    ByteCursor pdu;
    // The size check rejects an over-long PDU, and the equal-size test rejects bytes left over
    // after one valid request.
    return bytes.size() <= kModbusMaxPdu && checkRequestPdu(all, pdu) == FrameCheck::Complete
        && pdu.size() == all.size();
}

std::string hexBytesSpaced(ByteCursor bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(3 * bytes.size());
    // A blank goes in front of every byte but the first, so bytes AB 01 give "AB 01"; an empty
    // range gives an empty string.
    for (const std::uint8_t* p = bytes.cur; p < bytes.end; ++p) {
        if (p != bytes.cur)
            text += ' ';
        text += kDigits[*p >> 4];
        text += kDigits[*p & 0x0F];
    }
    return text;
}

bool enqueuePacket(std::int32_t endpointId, const RequestPacket& packet, bool now)
{
    if (!isSendableRequestPdu(packet.pdu)) {
        const std::string hex = hexBytesSpaced(ByteCursor(packet.pdu.data(), packet.pdu.size()));
        qv4::appLogger.startLine() << L"Attempting to enqueue invalid packet: "
                                   << std::wstring(hex.begin(), hex.end()) << std::endl;
        return false;
    }
    std::shared_ptr<ZelConnection> connection = ZelConnection::findByEndpoint(endpointId);
    if (!connection)
        return false;
    const std::uint8_t address = connection->addressOfEndpoint(endpointId);
    // An address of 0 counts as no device for this endpoint, and nothing is posted.
    if (address == 0)
        return false;
    connection->postCommand((now ? "MODBUS NOW " : "MODBUS ") + packet.toText(address));
    return true;
}

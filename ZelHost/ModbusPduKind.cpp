/*
 * Recognizes Modbus read requests and replies for function codes 1 to 4 by their size and first
 * bytes, without moving the caller's cursor. Each public function passes its fixed function code
 * to one of three shared checks. The parse forms run the same size test and then read the two
 * big-endian fields.
 */
#include "ZelHost/ModbusPduKind.h"

namespace {

constexpr std::size_t kReadRequestSize = 5;

bool isReadRequest(ByteCursor pdu, std::uint8_t function)
{
    // Function code, then two bytes of address and two of quantity.
    return pdu.size() == kReadRequestSize && pdu.cur[0] == function;
}

bool parseReadRequest(ByteCursor pdu, std::uint8_t function, std::uint16_t& address, std::uint16_t& quantity)
{
    if (!isReadRequest(pdu, function))
        return false;
    // The cursor is a copy, so skipping the function code leaves the caller's position alone.
    pdu.skip(1);
    return pdu.readU16be(address) && pdu.readU16be(quantity);
}

bool isBitsReply(ByteCursor pdu, std::uint8_t function)
{
    return !pdu.atEnd() && pdu.cur[0] == function;
}

bool isRegistersReply(ByteCursor pdu, std::uint8_t function)
{
    const std::size_t n = pdu.size();
    // The second byte is the byte count and must equal the rest of the PDU: reading two registers
    // gives 6 bytes with a count of 4.
    return n >= 2 && n % 2 == 0 && pdu.cur[0] == function && pdu.cur[1] == n - 2;
}

} // namespace

bool isReadCoilsRequest(ByteCursor pdu) { return isReadRequest(pdu, 1); }
bool isReadDiscreteInputsRequest(ByteCursor pdu) { return isReadRequest(pdu, 2); }
bool isReadHoldingRegistersRequest(ByteCursor pdu) { return isReadRequest(pdu, 3); }
bool isReadInputRegistersRequest(ByteCursor pdu) { return isReadRequest(pdu, 4); }

bool parseReadCoilsRequest(ByteCursor pdu, std::uint16_t& address, std::uint16_t& quantity)
{
    return parseReadRequest(pdu, 1, address, quantity);
}

bool parseReadDiscreteInputsRequest(ByteCursor pdu, std::uint16_t& address, std::uint16_t& quantity)
{
    return parseReadRequest(pdu, 2, address, quantity);
}

bool parseReadHoldingRegistersRequest(ByteCursor pdu, std::uint16_t& address, std::uint16_t& quantity)
{
    return parseReadRequest(pdu, 3, address, quantity);
}

bool parseReadInputRegistersRequest(ByteCursor pdu, std::uint16_t& address, std::uint16_t& quantity)
{
    return parseReadRequest(pdu, 4, address, quantity);
}

bool isReadCoilsReply(ByteCursor pdu) { return isBitsReply(pdu, 1); }
bool isReadDiscreteInputsReply(ByteCursor pdu) { return isBitsReply(pdu, 2); }
bool isReadHoldingRegistersReply(ByteCursor pdu) { return isRegistersReply(pdu, 3); }
bool isReadInputRegistersReply(ByteCursor pdu) { return isRegistersReply(pdu, 4); }

/*
 * Builds Modbus client requests, sends them and turns matching replies into per-value callbacks. A
 * builder writes a PDU into m_adu; sendRequest frames it for the mode, lets onRequest veto it,
 * hands it to transmit and only then records the expectation and transaction id of the pending
 * request. processReply checks the frame, matches it against that expectation and passes it to
 * deliver, which sets m_answering and calls onReply, then onException or the decoders and
 * onReplyDone. processReplyTo takes the same path for a late reply without touching the pending
 * request.
 */
#include "ZelHost/ModbusMaster.h"

#include "ZelHost/ModbusLimits.h"

namespace {

// Function, address, quantity and byte count in front of the data of a
// multiple write.
constexpr std::size_t kMultipleWriteHeader = 6;

// Function 43 with MEI type 14 and read code 4 asks for one identification object.
constexpr std::uint8_t kReadDeviceIdentification = 0x2B;
constexpr std::uint8_t kMeiReadDeviceIdentification = 0x0E;
constexpr std::uint8_t kReadOneSpecificObject = 0x04;
// A coil write sends 0xFF00 for on and 0 for off.
constexpr std::uint16_t kCoilOn = 0xFF00;
constexpr std::uint16_t kCoilOff = 0x0000;

} // namespace

// word2 is read only after word1 was; words the PDU lacks stay 0.
ModbusExpectation expectationOf(std::uint8_t unit, ByteCursor requestPdu)
{
    ModbusExpectation e;
    e.unit = unit;
    e.function = requestPdu.readU8(0);
    if (requestPdu.readU16be(e.word1))
        requestPdu.readU16be(e.word2);
    return e;
}

bool replyFits(const ModbusExpectation& request, ByteCursor replyPdu)
{
    const std::uint8_t function = replyPdu.readU8(0);
    // The exception flag is masked off, so an exception of the function matches; function 0 means
    // nothing is pending and never fits.
    if ((function & static_cast<std::uint8_t>(~kExceptionFlag)) != request.function || request.function == 0)
        return false;
    if (function & kExceptionFlag)
        return true;
    std::uint16_t word1 = 0;
    std::uint16_t word2 = 0;
    switch (function) {
    case 1: case 2:
        // Example: 10 coils asked give a byte count of (10+7)/8 = 2.
        return !replyPdu.atEnd() && replyPdu.readU8() == (request.word2 + 7u) / 8u;
    case 3: case 4:
        // Example: 3 registers asked give a byte count of 6.
        return !replyPdu.atEnd() && replyPdu.readU8() == 2u * request.word2;
    case 5: case 6: case 15: case 16:
        return replyPdu.readU16be(word1) && replyPdu.readU16be(word2) && word1 == request.word1
            && word2 == request.word2;
    default:
        // For any other function only the function code is checked.
        return true;
    }
}

ModbusMaster::ModbusMaster(ModbusMode mode) : m_mode(mode) {}

void ModbusMaster::reset()
{
    // Unit id and mode stay; transaction ids restart at 0 and nothing is pending.
    m_transactionCounter = 0;
    m_replyCount = 0;
    m_expected.unit = 0;
    m_expected.function = 0;
}

void ModbusMaster::setMode(ModbusMode mode)
{
    // Setting the current mode again keeps counters and any pending request.
    if (mode == m_mode)
        return;
    m_mode = mode;
    reset();
}

int ModbusMaster::sendAddressWord(std::uint8_t function, std::uint16_t address, std::uint16_t word)
{
    m_adu.begin(function);
    m_adu.appendU16be(address);
    m_adu.appendU16be(word);
    return sendRequest();
}

int ModbusMaster::readCoils(std::uint16_t address, std::uint16_t quantity)
{
    return sendAddressWord(1, address, quantity);
}

int ModbusMaster::readDiscreteInputs(std::uint16_t address, std::uint16_t quantity)
{
    return sendAddressWord(2, address, quantity);
}

int ModbusMaster::readHoldingRegisters(std::uint16_t address, std::uint16_t quantity)
{
    return sendAddressWord(3, address, quantity);
}

int ModbusMaster::readInputRegisters(std::uint16_t address, std::uint16_t quantity)
{
    return sendAddressWord(4, address, quantity);
}

int ModbusMaster::writeSingleCoil(std::uint16_t address, bool on)
{
    return sendAddressWord(5, address, on ? kCoilOn : kCoilOff);
}

int ModbusMaster::writeSingleRegister(std::uint16_t address, std::uint16_t value)
{
    return sendAddressWord(6, address, value);
}

int ModbusMaster::readExceptionStatus()
{
    m_adu.begin(7);
    return sendRequest();
}

int ModbusMaster::writeMultipleCoils(std::uint16_t address, std::uint16_t count, const bool* values)
{
    // Example: 1976 coils need 6 + 247 = 253 bytes and fit; 1977 need 254 and are refused.
    if (kMultipleWriteHeader + (count + 7u) / 8u > kModbusMaxPdu)
        return -1;
    m_adu.begin(15);
    m_adu.appendU16be(address);
    m_adu.appendU16be(count);
    m_adu.appendBits(count, values);
    return sendRequest();
}

int ModbusMaster::writeMultipleRegisters(std::uint16_t address, std::uint16_t count, const std::uint16_t* values)
{
    // At most 123 registers fit: 6 + 246 = 252, while 124 would need 254.
    if (kMultipleWriteHeader + 2u * count > kModbusMaxPdu)
        return -1;
    m_adu.begin(16);
    m_adu.appendU16be(address);
    m_adu.appendU16be(count);
    m_adu.appendRegisters(count, values);
    return sendRequest();
}

int ModbusMaster::readDeviceIdentification(std::uint8_t objectId)
{
    m_adu.begin(kReadDeviceIdentification);
    m_adu.appendU8(kMeiReadDeviceIdentification);
    m_adu.appendU8(kReadOneSpecificObject);
    m_adu.appendU8(objectId);
    return sendRequest();
}

int ModbusMaster::sendRawPdu(ByteCursor pdu)
{
    // An empty PDU is refused too; a failed setPdu leaves the buffer as it was.
    if (pdu.empty() || !m_adu.setPdu(pdu))
        return -1;
    return sendRequest();
}

int ModbusMaster::sendRequest()
{
    if (m_adu.pduLength() == 0)
        return -1;
    // The 32-bit counter is cut to 16 bits, so ids wrap from 65535 to 0.
    const auto transactionId = static_cast<std::uint16_t>(m_transactionCounter);
    ByteCursor frame = m_adu.pdu();
    // In Pdu mode the bare PDU goes out; onRequest always sees the PDU, whatever the framing.
    if (m_mode == ModbusMode::Tcp)
        frame = m_adu.finishTcp(transactionId, m_unitId);
    else if (m_mode == ModbusMode::Rtu)
        frame = m_adu.finishRtu(m_unitId);
    // A veto or a failed transmit returns -1 before the counter or the expectation change, so the
    // earlier request stays pending.
    if (!onRequest(transactionId, m_adu.pdu()))
        return -1;
    if (!transmit(transactionId, frame))
        return -1;
    // Recorded only once the frame went out, so a reply is never matched to a request that was not
    // sent.
    recordExpectation();
    m_expectedTransactionId = transactionId;
    ++m_transactionCounter;
    return transactionId;
}

void ModbusMaster::recordExpectation()
{
    // A word the PDU is too short for keeps its previous value.
    const ModbusExpectation previous = m_expected;
    m_expected = expectationOf(m_unitId, m_adu.pdu());
    const std::size_t length = m_adu.pdu().size();
    // Example: a 1-byte function 7 PDU keeps both words of the previous request; a 3-byte PDU
    // keeps only word2.
    if (length < 3)
        m_expected.word1 = previous.word1;
    if (length < 5)
        m_expected.word2 = previous.word2;
}

void ModbusMaster::clearExpectation()
{
    m_expected.unit = 0;
    m_expected.function = 0;
}

FrameCheck ModbusMaster::checkFrame(ByteCursor frame, ByteCursor& pdu) const
{
    // Pdu mode has no framing, so the reply PDU rules apply to the frame as it is.
    switch (m_mode) {
    case ModbusMode::Rtu:
        return checkRtuReply(frame, pdu);
    case ModbusMode::Tcp:
        return checkTcpReply(frame, pdu);
    case ModbusMode::Pdu:
        break;
    }
    return checkReplyPdu(frame, pdu);
}

bool ModbusMaster::isCompleteFrame(ByteCursor frame) const
{
    ByteCursor pdu;
    return checkFrame(frame, pdu) == FrameCheck::Complete;
}

bool ModbusMaster::replyParts(ByteCursor frame, std::uint8_t& unit, ByteCursor& pdu) const
{
    if (checkFrame(frame, pdu) != FrameCheck::Complete || pdu.empty())
        return false;
    unit = replyUnit(pdu);
    return true;
}

bool ModbusMaster::answersPendingRequest(ByteCursor frame) const
{
    std::uint8_t unit = 0;
    ByteCursor pdu;
    return replyParts(frame, unit, pdu) && answersPending(frame, pdu, unit);
}

// Outside Pdu mode the PDU must lie inside the frame, just behind its address or unit byte.
std::uint8_t ModbusMaster::replyUnit(ByteCursor pdu) const
{
    // RTU address and MBAP unit both sit right in front of the PDU.
    return m_mode == ModbusMode::Pdu ? m_unitId : pdu.cur[-1];
}

bool ModbusMaster::answersPending(ByteCursor frame, ByteCursor pdu, std::uint8_t unit) const
{
    // The exception flag is masked so that an exception reply answers the request too.
    const std::uint8_t function = pdu.cur[0] & static_cast<std::uint8_t>(~kExceptionFlag);
    if (m_expected.function == 0 || function != m_expected.function || unit != m_expected.unit)
        return false;
    // The frame check has already required protocol id 0.
    return !repliesNameTheirRequest() || mbapTransactionId(frame) == m_expectedTransactionId;
}

bool ModbusMaster::processReply(ByteCursor frame)
{
    ByteCursor pdu;
    // Frames that are incomplete or fail their check are dropped before the reply count moves.
    if (frame.empty() || checkFrame(frame, pdu) != FrameCheck::Complete)
        return false;
    const std::uint8_t unit = replyUnit(pdu);
    if (!answersPending(frame, pdu, unit))
        return false;
    // If the hooks refuse the reply, the request stays pending for another frame.
    if (!deliver(unit, pdu, m_expected))
        return false;
    const std::uint8_t function = pdu.cur[0];
    // After an exception a normal reply may still follow; a status reply
    // leaves the request pending.
    if (function < kExceptionFlag && function != 7 && function != 17)
        clearExpectation();
    return true;
}

// Only unit and function are compared here, not the transaction id, and the pending expectation is
// left as it is.
bool ModbusMaster::processReplyTo(ByteCursor frame, const ModbusExpectation& request)
{
    ByteCursor pdu;
    if (frame.empty() || checkFrame(frame, pdu) != FrameCheck::Complete || pdu.empty())
        return false;
    const std::uint8_t unit = replyUnit(pdu);
    const std::uint8_t function = pdu.cur[0] & static_cast<std::uint8_t>(~kExceptionFlag);
    if (unit != request.unit || function != request.function)
        return false;
    return deliver(unit, pdu, request);
}

bool ModbusMaster::deliver(std::uint8_t unit, ByteCursor pdu, const ModbusExpectation& request)
{
    // Set first so the decoders compare against the request this reply answers, pending or late.
    m_answering = request;
    // The count grows before onReply, so a reply that onReply stops still counts.
    ++m_replyCount;
    if (!onReply(-1, pdu))
        return false;
    // Consumes the function byte; pdu now starts at the data.
    const std::uint8_t function = pdu.readU8();
    if (function > kExceptionFlag) {
        // An exception ends here with true and without onReplyDone.
        onException(unit, -1, function, pdu.readU8(0));
        return true;
    }
    return dispatchReply(unit, function, pdu);
}

bool ModbusMaster::dispatchReply(std::uint8_t unit, std::uint8_t function, ByteCursor data)
{
    std::uint16_t word1 = 0;
    std::uint16_t word2 = 0;
    switch (function) {
    case 1: case 2:
        // The byte count is consumed first; the decoder gets the data behind it.
        if (!decodeBits(unit, function, data.readU8(0), data))
            return false;
        break;
    case 3: case 4:
        if (!decodeRegisters(unit, function, data.readU8(0), data))
            return false;
        break;
    case 5: case 6: case 15: case 16:
        data.readU16be(word1);
        data.readU16be(word2);
        if (!matchesEcho(unit, function, word1, word2))
            return false;
        break;
    case 8:
        data.readU16be(word1);
        data.readU16be(word2);
        onDiagnostics(unit, word1, word2);
        break;
    case 7: case 17:
        // Nothing to decode; the request stays pending.
        return true;
    default:
        return false;
    }
    // Only a reply that decoded fully reaches onReplyDone.
    onReplyDone(unit, -1, function);
    return true;
}

bool ModbusMaster::decodeBits(std::uint8_t unit, std::uint8_t function, std::uint8_t byteCount, ByteCursor data)
{
    const ModbusExpectation expected = m_answering;
    // A reply for another unit or function, or with the wrong byte count, is refused: coils from
    // address 100, quantity 10, require a count of 2.
    if (unit != expected.unit || function != expected.function || byteCount != (expected.word2 + 7u) / 8u)
        return false;
    std::uint8_t bits = 0;
    for (unsigned i = 0; i < expected.word2; ++i) {
        // A new data byte starts every 8 values, low bit first: in that example bit 0 of the
        // second byte is address 108.
        if (i % 8 == 0)
            bits = data.readU8(0);
        const bool value = (bits >> (i % 8)) & 1;
        // The address wraps past 65535 through the 16-bit cast.
        const auto address = static_cast<std::uint16_t>(expected.word1 + i);
        if (function == 1)
            onCoil(unit, address, value);
        else
            onDiscreteInput(unit, address, value);
    }
    return true;
}

bool ModbusMaster::decodeRegisters(std::uint8_t unit, std::uint8_t function, std::uint8_t byteCount, ByteCursor data)
{
    const ModbusExpectation expected = m_answering;
    if (unit != expected.unit || function != expected.function || byteCount != 2u * expected.word2)
        return false;
    // Only holding registers get the block call, before their per-register calls.
    if (function == 3)
        onHoldingRegisterBlock(unit, expected.word1, data);
    for (unsigned i = 0; i < expected.word2; ++i) {
        std::uint16_t value = 0;
        // Each register is two bytes, big-endian.
        data.readU16be(value);
        const auto address = static_cast<std::uint16_t>(expected.word1 + i);
        if (function == 3)
            onHoldingRegister(unit, address, value);
        else
            onInputRegister(unit, address, value);
    }
    return true;
}

bool ModbusMaster::matchesEcho(std::uint8_t unit, std::uint8_t function, std::uint16_t word1, std::uint16_t word2) const
{
    // Writes echo address and value or quantity; any difference refuses the reply.
    return unit == m_answering.unit && function == m_answering.function && word1 == m_answering.word1
        && word2 == m_answering.word2;
}

bool ModbusMaster::transmit(std::uint16_t, ByteCursor)
{
    // Without an override nothing is sent, and every request builder returns -1.
    return false;
}

// By default every request is let through.
bool ModbusMaster::onRequest(std::uint16_t, ByteCursor)
{
    return true;
}

// By default every reply is decoded.
bool ModbusMaster::onReply(int, ByteCursor)
{
    return true;
}

void ModbusMaster::onException(std::uint8_t, int, std::uint8_t, std::uint8_t) {}
void ModbusMaster::onDiagnostics(std::uint8_t, std::uint16_t, std::uint16_t) {}
void ModbusMaster::onReplyDone(std::uint8_t, int, std::uint8_t) {}
void ModbusMaster::onCoil(std::uint8_t, std::uint16_t, bool) {}
void ModbusMaster::onDiscreteInput(std::uint8_t, std::uint16_t, bool) {}
void ModbusMaster::onInputRegister(std::uint8_t, std::uint16_t, std::uint16_t) {}
void ModbusMaster::onHoldingRegister(std::uint8_t, std::uint16_t, std::uint16_t) {}
void ModbusMaster::sync() {}
void ModbusMaster::onHoldingRegisterBlock(std::uint8_t, std::uint16_t, ByteCursor) {}

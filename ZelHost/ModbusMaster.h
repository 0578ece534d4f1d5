#pragma once
#include <cstdint>

#include "ZelHost/AduBuffer.h"
#include "ZelHost/ByteCursor.h"
#include "ZelHost/ModbusFrame.h"
#include "ZelHost/ModbusMode.h"

// What the reply to the last request must look like.
struct ModbusExpectation
{
    std::uint8_t unit = 0;
    std::uint8_t function = 0; // 0: nothing pending
    std::uint16_t word1 = 0;   // start address, or the written address
    std::uint16_t word2 = 0;   // quantity, or the written value
};

// What the reply to a request PDU sent to unit must look like.
ModbusExpectation expectationOf(std::uint8_t unit, ByteCursor requestPdu);
// Whether a reply PDU has the shape of an answer to the request: its
// function (or the exception of it), and the byte count of a read or the
// address and value or quantity that a write echoes. Every exception reply
// of the function fits.
bool replyFits(const ModbusExpectation& request, ByteCursor replyPdu);

// The protocol engine of a Modbus client. Builds request PDUs, frames them
// for the mode, hands them to transmit(), and checks and decodes replies into
// the per-value callbacks. Owns no transport, thread or lock: everything runs
// on the thread of the subclass that supplies them.
//
// One request is pending at a time. A reply frame is taken for it only when
// its unit and function (or exception function) match, and on Modbus TCP its
// transaction id as well; anything else is dropped before it is counted,
// unless the subclass hands it in as the late reply to an earlier request.
class ModbusMaster
{
public:
    explicit ModbusMaster(ModbusMode mode);
    virtual ~ModbusMaster() = default;

    void reset();
    void setMode(ModbusMode mode);
    void setUnitId(std::uint8_t unit) { m_unitId = unit; }

    ModbusMode mode() const { return m_mode; }
    std::uint8_t unitId() const { return m_unitId; }
    std::uint32_t transactionCounter() const { return m_transactionCounter; }
    // Grows by one for every reply taken; waiting code watches it change.
    std::uint32_t replyCount() const { return m_replyCount; }
    const ModbusExpectation& expectation() const { return m_expected; }
    // The request whose reply the hooks are being called for: the pending
    // one, or the earlier one a late reply was handed in for.
    const ModbusExpectation& answering() const { return m_answering; }
    const AduBuffer& adu() const { return m_adu; }

    // Request builders: each writes its PDU and sends it. Result: the
    // transaction id (0..65535), or -1 when nothing was sent.
    int readCoils(std::uint16_t address, std::uint16_t quantity);
    int readDiscreteInputs(std::uint16_t address, std::uint16_t quantity);
    int readHoldingRegisters(std::uint16_t address, std::uint16_t quantity);
    int readInputRegisters(std::uint16_t address, std::uint16_t quantity);
    int writeSingleCoil(std::uint16_t address, bool on);
    int writeSingleRegister(std::uint16_t address, std::uint16_t value);
    int readExceptionStatus();
    // Refused (-1) when the values do not fit a PDU.
    int writeMultipleCoils(std::uint16_t address, std::uint16_t count, const bool* values);
    int writeMultipleRegisters(std::uint16_t address, std::uint16_t count, const std::uint16_t* values);
    int readDeviceIdentification(std::uint8_t objectId);
    // Refused (-1) without touching the buffer when longer than 253 bytes.
    int sendRawPdu(ByteCursor pdu);

    // Frames and transmits the PDU in the buffer.
    int sendRequest();
    // Checks one received frame and dispatches it; true when it was accepted.
    bool processReply(ByteCursor frame);
    // Dispatches a frame as the reply to an earlier request, which it
    // answers late; the pending request stays pending.
    bool processReplyTo(ByteCursor frame, const ModbusExpectation& request);
    // The reply frame check of the current mode alone.
    bool isCompleteFrame(ByteCursor frame) const;
    // Whether the frame would be taken for the pending request.
    bool answersPendingRequest(ByteCursor frame) const;
    // Whether a reply names the request it answers (the MBAP transaction id
    // over TCP), so that a reply to an earlier request is told apart
    // whenever it comes.
    bool repliesNameTheirRequest() const { return m_mode == ModbusMode::Tcp; }
    // The unit and PDU of a complete reply frame, whatever request it
    // answers.
    bool replyParts(ByteCursor frame, std::uint8_t& unit, ByteCursor& pdu) const;

protected:
    // The hooks, in this order. The reply side passes -1 as transaction id.
    virtual bool transmit(std::uint16_t transactionId, ByteCursor frame);
    virtual bool onRequest(std::uint16_t transactionId, ByteCursor pdu);
    // False stops the decoding of this reply.
    virtual bool onReply(int transactionId, ByteCursor pdu);
    virtual void onException(std::uint8_t unit, int transactionId, std::uint8_t function, std::uint8_t exceptionCode);
    virtual void onDiagnostics(std::uint8_t unit, std::uint16_t subFunction, std::uint16_t data);
    virtual void onReplyDone(std::uint8_t unit, int transactionId, std::uint8_t function);
    virtual void onCoil(std::uint8_t unit, std::uint16_t address, bool value);
    virtual void onDiscreteInput(std::uint8_t unit, std::uint16_t address, bool value);
    virtual void onInputRegister(std::uint8_t unit, std::uint16_t address, std::uint16_t value);
    virtual void onHoldingRegister(std::uint8_t unit, std::uint16_t address, std::uint16_t value);
    virtual void sync();
    // Called for a function 3 reply with all its data, before the per-register calls.
    virtual void onHoldingRegisterBlock(std::uint8_t unit, std::uint16_t startAddress, ByteCursor data);

private:
    FrameCheck checkFrame(ByteCursor frame, ByteCursor& pdu) const;
    bool answersPending(ByteCursor frame, ByteCursor pdu, std::uint8_t unit) const;
    std::uint8_t replyUnit(ByteCursor pdu) const;
    void recordExpectation();
    void clearExpectation();
    bool deliver(std::uint8_t unit, ByteCursor pdu, const ModbusExpectation& request);
    bool dispatchReply(std::uint8_t unit, std::uint8_t function, ByteCursor data);
    bool decodeBits(std::uint8_t unit, std::uint8_t function, std::uint8_t byteCount, ByteCursor data);
    bool decodeRegisters(std::uint8_t unit, std::uint8_t function, std::uint8_t byteCount, ByteCursor data);
    bool matchesEcho(std::uint8_t unit, std::uint8_t function, std::uint16_t word1, std::uint16_t word2) const;
    int sendAddressWord(std::uint8_t function, std::uint16_t address, std::uint16_t word);

    AduBuffer m_adu;
    ModbusMode m_mode;
    std::uint8_t m_unitId = 1;
    std::uint32_t m_transactionCounter = 0;
    std::uint32_t m_replyCount = 0;
    ModbusExpectation m_expected;
    std::uint16_t m_expectedTransactionId = 0;
    ModbusExpectation m_answering;
};

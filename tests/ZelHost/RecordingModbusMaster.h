// A ModbusMaster that records every hook call as a line of text, so that
// tests compare the calls and their order in one expectation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZelHost/ModbusMaster.h"
#include "ModbusTestBytes.h"

namespace modbustest {

// Every hook override appends one text line to calls, with numbers in decimal and byte ranges in
// hex.
class RecordingModbusMaster : public ModbusMaster
{
public:
    explicit RecordingModbusMaster(ModbusMode mode) : ModbusMaster(mode) {}

    // The lines are kept in hook-call order, e.g. "onReply 3: 01 02".
    std::vector<std::string> calls;
    // Only frames for which transmit reported success are kept.
    std::vector<Bytes> sentFrames;
    // The next three flags are the values the corresponding hooks hand back, which lets a test
    // make a send or a handler fail.
    bool transmitResult = true;
    bool onRequestResult = true;
    bool onReplyResult = true;
    // Only the reply side is recorded when false (requests are checked
    // through sentFrames).
    bool recordRequests = false;

    // Swapping hands over the lines and leaves calls empty, so each check sees only the calls
    // since the previous take.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

protected:
    bool transmit(std::uint16_t transactionId, ByteCursor frame) override
    {
        // The transmit line is recorded even when transmitResult is false, but the frame is stored
        // only on success.
        if (recordRequests)
            add("transmit " + std::to_string(transactionId) + ": " + hexText(frame));
        if (transmitResult)
            sentFrames.emplace_back(frame.cur, frame.end);
        return transmitResult;
    }
    bool onRequest(std::uint16_t transactionId, ByteCursor pdu) override
    {
        if (recordRequests)
            add("onRequest " + std::to_string(transactionId) + ": " + hexText(pdu));
        return onRequestResult;
    }
    bool onReply(int transactionId, ByteCursor pdu) override
    {
        add("onReply " + std::to_string(transactionId) + ": " + hexText(pdu));
        return onReplyResult;
    }
    void onException(std::uint8_t unit, int transactionId, std::uint8_t function, std::uint8_t code) override
    {
        // Numbers pass through n, so an exception code of 2 prints as "2" and not in hex.
        add("onException " + n(unit) + " " + std::to_string(transactionId) + " " + n(function) + " " + n(code));
    }
    void onDiagnostics(std::uint8_t unit, std::uint16_t subFunction, std::uint16_t data) override
    {
        add("onDiagnostics " + n(unit) + " " + n(subFunction) + " " + n(data));
    }
    void onReplyDone(std::uint8_t unit, int transactionId, std::uint8_t function) override
    {
        add("onReplyDone " + n(unit) + " " + std::to_string(transactionId) + " " + n(function));
    }
    void onCoil(std::uint8_t unit, std::uint16_t address, bool value) override
    {
        // A bool converts to unsigned, so coil values print as 0 or 1.
        add("onCoil " + n(unit) + " " + n(address) + " " + n(value));
    }
    void onDiscreteInput(std::uint8_t unit, std::uint16_t address, bool value) override
    {
        add("onDiscreteInput " + n(unit) + " " + n(address) + " " + n(value));
    }
    void onInputRegister(std::uint8_t unit, std::uint16_t address, std::uint16_t value) override
    {
        add("onInputRegister " + n(unit) + " " + n(address) + " " + n(value));
    }
    void onHoldingRegister(std::uint8_t unit, std::uint16_t address, std::uint16_t value) override
    {
        add("onHoldingRegister " + n(unit) + " " + n(address) + " " + n(value));
    }
    void onHoldingRegisterBlock(std::uint8_t unit, std::uint16_t start, ByteCursor data) override
    {
        // The register bytes follow the colon as spaced hex pairs, as they arrived.
        add("onHoldingRegisterBlock " + n(unit) + " " + n(start) + ": " + hexText(data));
    }

private:
    static std::string n(unsigned value) { return std::to_string(value); }
    void add(std::string line) { calls.push_back(std::move(line)); }
};

} // namespace modbustest

// Random byte streams, cut into random chunks, through frame extraction and
// reply dispatch: every range stays inside the receive buffer, extraction
// always moves on, and a clean stream of frames comes out whole and in order.
#include <gtest/gtest.h>

#include <random>

#include "ZelHost/ModbusMaster.h"
#include "ZelHost/RxBuffer.h"
#include "ModbusTestBytes.h"

using namespace modbustest;

namespace {

// A fixed seed makes a failing run repeat with the same streams; each test adds its own offset and
// the mode to it.
constexpr std::uint32_t kSeed = 20240611;

ByteCursor take(RxBuffer& buffer, ModbusMode mode)
{
    // Takes one frame from the buffer using the mode's framing, or returns an empty cursor when no
    // whole frame is there yet; the loops below stop on empty.
    return mode == ModbusMode::Tcp ? buffer.takeTcpFrame(true) : buffer.takeRtuFrame(true);
}

// Checks that every range handed to a hook lies inside the frame being
// processed, and counts the calls.
class BoundsCheckingMaster : public ModbusMaster
{
public:
    explicit BoundsCheckingMaster(ModbusMode mode) : ModbusMaster(mode) {}

    // The test sets this to the frame about to be processed, and inside() measures every hook
    // range against it, so it must be updated before each processReply.
    ByteCursor frame;
    int hookCalls = 0;
    int violations = 0;

protected:
    // Requests from sendSomeRequest go nowhere and are reported as sent.
    bool transmit(std::uint16_t, ByteCursor) override { return true; }
    bool onReply(int, ByteCursor pdu) override
    {
        inside(pdu);
        return true;
    }
    // Hooks without a byte range only count, so hookCalls shows that dispatch reached them.
    void onException(std::uint8_t, int, std::uint8_t, std::uint8_t) override { ++hookCalls; }
    void onCoil(std::uint8_t, std::uint16_t, bool) override { ++hookCalls; }
    void onDiscreteInput(std::uint8_t, std::uint16_t, bool) override { ++hookCalls; }
    void onInputRegister(std::uint8_t, std::uint16_t, std::uint16_t) override { ++hookCalls; }
    void onHoldingRegister(std::uint8_t, std::uint16_t, std::uint16_t) override { ++hookCalls; }
    void onHoldingRegisterBlock(std::uint8_t, std::uint16_t, ByteCursor data) override { inside(data); }

private:
    void inside(ByteCursor range)
    {
        ++hookCalls;
        // A violation is a range that starts before the frame, ends past it, or ends before it
        // starts.
        if (range.cur < frame.cur || range.end > frame.end || range.cur > range.end)
            ++violations;
    }
};

class StreamMaker
{
public:
    explicit StreamMaker(std::uint32_t seed) : m_random(seed) {}

    // Draws 0..n-1 by remainder; n must be above zero.
    unsigned below(unsigned n) { return m_random() % n; }
    // Keeps the low 8 bits of one 32-bit draw.
    std::uint8_t byte() { return static_cast<std::uint8_t>(m_random()); }

    // A well-formed reply PDU of one of the accepted functions.
    Bytes replyPdu()
    {
        // Twelve codes; sizeof gives that count because the elements are single bytes. 0x83 is the
        // exception form of function 3.
        static const std::uint8_t functions[] = {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 0x83};
        const std::uint8_t function = functions[below(sizeof functions)];
        Bytes pdu{function};
        // Functions 5, 6, 8, 15 and 16 keep this default of four random data bytes after the
        // function code.
        std::size_t dataBytes = 4;
        // Function 7 carries one status byte; 0x83 carries only an exception code from 1 to 11.
        if (function == 7)
            dataBytes = 1;
        else if (function == 0x83)
            pdu.push_back(static_cast<std::uint8_t>(1 + below(11))), dataBytes = 0;
        else if (function <= 4 || function == 17) {
            // Register reads get an even count from 0 to 34, and bit reads and function 17 get any
            // count from 0 to 35, written as a byte count ahead of the data; for example, function
            // 3 with below(18) = 5 gives 03 0A followed by ten random bytes.
            dataBytes = (function == 3 || function == 4) ? 2 * below(18) : below(36);
            pdu.push_back(static_cast<std::uint8_t>(dataBytes));
        }
        for (std::size_t i = 0; i < dataBytes; ++i)
            pdu.push_back(byte());
        return pdu;
    }

    Bytes frame(ModbusMode mode, std::uint8_t unit, std::uint16_t transactionId)
    {
        // Wraps a fresh PDU for the mode; only TCP frames carry transactionId.
        return mode == ModbusMode::Tcp ? tcpFrame(transactionId, unit, replyPdu()) : rtuFrame(unit, replyPdu());
    }

    // Garbage, frames, frames with a flipped byte, and frames cut short.
    Bytes noisyPiece(ModbusMode mode, std::uint8_t unit, std::uint16_t transactionId)
    {
        Bytes piece;
        // Four shapes, each with a chance of 1/4.
        switch (below(4)) {
        case 0:
            for (unsigned n = 1 + below(40); n > 0; --n)
                piece.push_back(byte());
            return piece;
        case 1:
            piece = frame(mode, unit, transactionId);
            // XOR with a value from 1 to 255 always changes the chosen byte.
            piece[below(static_cast<unsigned>(piece.size()))] ^= static_cast<std::uint8_t>(1 + below(255));
            return piece;
        case 2:
            piece = frame(mode, unit, transactionId);
            // Keeps the first 1 to size bytes, so a cut can also leave the frame whole.
            piece.resize(1 + below(static_cast<unsigned>(piece.size())));
            return piece;
        default:
            return frame(mode, unit, transactionId);
        }
    }

private:
    std::mt19937 m_random;
};

void sendSomeRequest(ModbusMaster& master, StreamMaker& maker)
{
    // The address spans 0..65535 and the quantity 0..19, zero included; transmit discards the
    // request, so only the master's own state changes.
    const auto address = static_cast<std::uint16_t>(maker.below(65536));
    const auto quantity = static_cast<std::uint16_t>(maker.below(20));
    switch (maker.below(4)) {
    case 0: master.readCoils(address, quantity); break;
    case 1: master.readHoldingRegisters(address, quantity); break;
    case 2: master.readInputRegisters(address, quantity); break;
    default: master.readExceptionStatus(); break;
    }
}

} // namespace

TEST(ModbusRobustness, NoisyStreamsStayInBoundsAndNeverStall)
{
    for (ModbusMode mode : {ModbusMode::Rtu, ModbusMode::Tcp}) {
        // Adding the mode gives each mode its own stream.
        StreamMaker maker(kSeed + static_cast<std::uint32_t>(mode));
        RxBuffer buffer;
        BoundsCheckingMaster master(mode);
        Bytes pending;
        int frames = 0;
        // Each round adds one piece; about one round in eight also issues a request.
        for (int round = 0; round < 20000; ++round) {
            if (maker.below(8) == 0)
                sendSomeRequest(master, maker);
            // Three pieces in four use the master's unit; the rest get a random unit byte.
            const std::uint8_t unit = maker.below(4) ? master.unitId() : maker.byte();
            // One below the transaction counter, cast so that 0 wraps to 65535; TCP pieces carry
            // it as their transaction id.
            const auto transactionId = static_cast<std::uint16_t>(master.transactionCounter() - 1);
            const Bytes piece = maker.noisyPiece(mode, unit, transactionId);
            pending.insert(pending.end(), piece.begin(), piece.end());

            // Hand the stream over in random chunks, as a transport reads it.
            while (!pending.empty() && maker.below(2)) {
                // Each pass continues with a chance of 1/2 and hands over 1 to 300 bytes, so bytes
                // can wait for later rounds and frames straddle chunks.
                const std::size_t n = std::min<std::size_t>(pending.size(), 1 + maker.below(300));
                buffer.append(pending.data(), n);
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
                int takes = 0;
                for (;;) {
                    const ByteCursor frame = take(buffer, mode);
                    // consumed must never pass length, whether or not a frame came out.
                    ASSERT_LE(buffer.consumed(), buffer.length());
                    if (frame.empty())
                        break;
                    ASSERT_GE(frame.cur, buffer.data());
                    ASSERT_LE(frame.end, buffer.data() + buffer.length());
                    // Every extracted frame must pass the master's own completeness check before
                    // it is dispatched.
                    ASSERT_TRUE(master.isCompleteFrame(frame));
                    // Set before processReply so that inside() compares against this frame.
                    master.frame = frame;
                    master.processReply(frame);
                    ++frames;
                    // Capping the frames taken per chunk at 100 turns an extractor that keeps
                    // returning frames without consuming into a failure instead of an endless
                    // loop.
                    ASSERT_LT(++takes, 100) << "extraction does not move on";
                }
                // Waiting on a full buffer would wait forever.
                ASSERT_FALSE(buffer.length() == kRxBufferSize && buffer.consumed() == 0);
            }
        }
        // No hook may have received a range outside its frame in any round.
        EXPECT_EQ(master.violations, 0);
        // These floors show the noise left enough intact frames and dispatched hooks for the
        // checks above to mean something.
        EXPECT_GT(frames, 1000) << "mode " << static_cast<int>(mode);
        EXPECT_GT(master.hookCalls, 200) << "mode " << static_cast<int>(mode);
    }
}

TEST(ModbusRobustness, CleanStreamsComeOutFrameByFrame)
{
    for (ModbusMode mode : {ModbusMode::Rtu, ModbusMode::Tcp}) {
        // A seed distinct from the noisy test's.
        StreamMaker maker(kSeed * 3 + static_cast<std::uint32_t>(mode));
        std::vector<Bytes> sent;
        Bytes stream;
        for (int i = 0; i < 3000; ++i) {
            // Units from 1 to 247 and transaction ids 0..2999 vary from frame to frame.
            sent.push_back(maker.frame(mode, static_cast<std::uint8_t>(1 + maker.below(247)),
                                       static_cast<std::uint16_t>(i)));
            stream.insert(stream.end(), sent.back().begin(), sent.back().end());
        }
        RxBuffer buffer;
        std::size_t received = 0;
        for (std::size_t at = 0; at < stream.size();) {
            // Chunks of 1 to 60 bytes split most frames across appends.
            const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + maker.below(60));
            buffer.append(stream.data() + at, n);
            at += n;
            for (ByteCursor frame = take(buffer, mode); !frame.empty(); frame = take(buffer, mode)) {
                ASSERT_LT(received, sent.size());
                // Comparing hex text puts both frames in the message on failure.
                ASSERT_EQ(hexText(frame), hexText(sent[received])) << "frame " << received;
                ++received;
            }
        }
        // Every frame sent came out, with none merged, lost or added.
        EXPECT_EQ(received, sent.size()) << "mode " << static_cast<int>(mode);
    }
}

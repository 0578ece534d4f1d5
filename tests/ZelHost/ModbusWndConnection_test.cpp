// The emulator window transport: byte by byte against a scripted window in
// this process, and whole transactions against the emulator program.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>

#include "ClockDriver.h"
#include "ConnectionTestSupport.h"
#include "DeviceEventLog.h"
#include "EmulatorTestWindows.h"
#include "ScanClock.h"
#include "TestClock.h"
#include "ZelHost/ModbusWndConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelHostFolders.h"
#include "tools/SimTestFrames.h"
#include "tools/simulator/DeviceFixture.h"

namespace {

// The unit address of every frame sent to the emulator and of the header reads below.
constexpr std::uint8_t kEmulatorAddress = 87;

// The peer has an empty address before opening; open() fills it in as "PID=" plus the window's
// process id.
PeerDescriptor emulatorPeer()
{
    return PeerDescriptor{"WIN", std::string(), 0, 0};
}

std::string pidAddress(std::uint32_t processId)
{
    return "PID=" + std::to_string(processId);
}

Bytes held(ZelConnectionBackend& backend)
{
    // Held bytes run from consumed() to length(): what was received but not yet taken off by
    // framing.
    RxBuffer& rx = backend.rxBuffer();
    return Bytes(rx.data() + rx.consumed(), rx.data() + rx.length());
}

TEST(EmulatorTransport, ExchangesBytesWithTheWindow)
{
    TestClock clock; // stands still: receive calls end by their byte rules alone
    FakeEmulatorWindow window;
    ASSERT_TRUE(window.exists());
    win32::ModbusWndConnection backend(emulatorPeer());
    ASSERT_TRUE(backend.open());
    EXPECT_EQ(backend.peer().address, pidAddress(GetCurrentProcessId()));
    EXPECT_EQ(backend.getName(), "emulator");
    EXPECT_EQ(backend.statusText(), L"");
    EXPECT_EQ(backend.replyTimeoutMs(8), 330);

    // Address, 9 PDU bytes and 2 CRC bytes make the 12 checked next.
    const Bytes frame = rtuRequest(kEmulatorAddress, {0x10, 0x12, 0xC0, 0x00, 0x01, 0x02, 0x00, 0x00, 0x11});
    ASSERT_EQ(frame.size(), 12u);
    ASSERT_TRUE(backend.send(ByteCursor(frame.data(), frame.size())));
    // The window takes the frame in on its own, so this polls for up to 30000 ms.
    EXPECT_TRUE(waitUntil([&] { return window.received() == frame; }, 30000));

    // Only 0x100 | byte carries a byte; anything else ends the pass.
    window.queueAnswers({0x1AB, 0x0AB, 0x2AB, 0x1CD});
    // 0x1AB adds AB, then 0x0AB ends the pass with true. The next call meets 0x2AB and returns
    // false without adding anything. The third adds CD and then ends because the queue is empty.
    EXPECT_TRUE(backend.receive(0));
    EXPECT_EQ(held(backend), (Bytes{0xAB}));
    EXPECT_FALSE(backend.receive(0)); // 0x2AB
    EXPECT_TRUE(backend.receive(0));
    EXPECT_EQ(held(backend), (Bytes{0xAB, 0xCD}));
    EXPECT_FALSE(backend.receive(0)); // nothing left: answered 0

    // One call takes at most 256 bytes, so the pump gets to frame them.
    backend.rxBuffer().clear();
    // 300 answers each flagged 0x100, with low bytes counting 00..FF and then 00..2B.
    std::vector<std::intptr_t> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(0x100 | (i & 0xFF));
    window.queueAnswers(many);
    EXPECT_TRUE(backend.receive(0));
    EXPECT_EQ(backend.rxBuffer().length(), 256);
    // 300 queued minus the 256 taken in this one call leaves 44.
    EXPECT_EQ(window.answersLeft(), 44u);
}

TEST(EmulatorTransport, AHungEmulatorCostsOnlyAShortWait)
{
    FakeEmulatorWindow window;
    win32::ModbusWndConnection backend(emulatorPeer());
    ASSERT_TRUE(backend.open());
    // The hang outlasts the receive's own time-out, so a receive that waited
    // for the window would take at least that long; one that gives up after
    // its short per-byte wait ends well inside it, however busy the machine.
    constexpr int kReceiveMs = 3000;
    // The window stays busy for 4000 ms, longer than the 3000 ms allowed to the receive.
    window.hang(kReceiveMs + 1000);
    window.queueAnswers({0x101});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(backend.receive(kReceiveMs));
    // The bound is 1500 ms, half the receive's time-out and far below the 4000 ms hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kReceiveMs / 2));
}

TEST(EmulatorTransport, AClosedWindowIsLookedForAgain)
{
    // The backend is declared outside the block, so it outlives the first window.
    win32::ModbusWndConnection backend(emulatorPeer());
    {
        FakeEmulatorWindow window;
        ASSERT_TRUE(backend.open());
        window.queueAnswers({0x101});
        EXPECT_TRUE(backend.receive(0));
    }
    // Gone: what was received is dropped, and nothing goes out.
    EXPECT_FALSE(backend.receive(0));
    EXPECT_EQ(backend.rxBuffer().length(), 0);
    const Bytes frame = rtuRequest(kEmulatorAddress, {0x07});
    EXPECT_FALSE(backend.send(ByteCursor(frame.data(), frame.size())));
    // With no window of the class present, reopening fails until another one exists.
    EXPECT_FALSE(backend.ensureOpen());

    FakeEmulatorWindow again;
    // A new window is found again without constructing a new backend.
    EXPECT_TRUE(backend.ensureOpen());
    EXPECT_TRUE(backend.send(ByteCursor(frame.data(), frame.size())));
}

// Connections to the emulator program.
class EmulatorConnection : public ::testing::Test
{
protected:
    // Connection logs go to a temporary folder for the test; TearDown sets the folder back to "".
    void SetUp() override { setConnectionLogFolder(m_logs.narrow()); }
    void TearDown() override
    {
        // Every connection is removed so that the next test starts with an empty registry.
        for (const auto& c : ZelConnection::all())
            ZelConnection::remove(c->id());
        setConnectionLogFolder("");
    }

    std::shared_ptr<ZelConnection> connect()
    {
        std::shared_ptr<ZelConnection> connection = makeEmulatorConnection();
        if (connection) {
            // A worker is attached so that the test can run jobs on the connection's thread.
            connection->setIdlePollPeriodMs(0);
            connection->addWorker(m_jobs);
        }
        return connection;
    }

    // A header read of the emulator's device; the reply PDU, or empty.
    Bytes readHeader(ZelConnection& connection)
    {
        // Reads 14 holding registers from 2000, the emulator device's header block.
        const Bytes pdu = readHoldingPdu(2000, 14);
        Bytes reply;
        m_jobs->run(connection, [&](ZelConnection& c) {
            // Runs on the connection's thread through the worker; the reply is empty when the
            // transaction fails.
            reply = c.sendPacketBlock(kEmulatorAddress, ByteCursor(pdu.data(), pdu.size()), 0);
        });
        return reply;
    }

    // The block the device fixture lays out at register 2000 for this address with 'c' and 'E'.
    static Bytes header() { return DeviceFixture::blocks(kEmulatorAddress, 'c', 'E').at(2000); }

    TestClock m_clock;
    TempFolder m_logs;
    std::shared_ptr<JobWorker> m_jobs = std::make_shared<JobWorker>();
};

TEST_F(EmulatorConnection, NoWindowNoConnection)
{
    // A running emulator would let connect() succeed, so the test cannot check the absence case.
    if (FindWindowW(win32::ModbusWndConnection::kWindowClass, nullptr))
        GTEST_SKIP() << "an emulator is running";
    EXPECT_FALSE(connect());
    EXPECT_TRUE(ZelConnection::all().empty());
}

TEST_F(EmulatorConnection, TransactsScansAndFollowsTheEmulatorToANewWindow)
{
    auto first = std::make_unique<EmulatorProcess>();
    ASSERT_TRUE(first->hasWindow());
    std::shared_ptr<ZelConnection> connection = connect();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->peer(), (PeerDescriptor{"WIN", pidAddress(first->processId()), 0, 0}));
    EXPECT_EQ(connection->endpointIds().size(), 1u);
    {
        ClockDriver driver(m_clock, 1);
        EXPECT_EQ(readHeader(*connection), readReplyPdu(header()));
    }

    DeviceEventLog events(*connection);
    {
        ClockDriver driver(m_clock, scanClockRate(*connection, kEmulatorAddress));
        connection->postScan();
        // Waits up to 120000 ms for the scan-done event that carries this connection's id.
        ASSERT_TRUE(events.waitFor("SCANDONE" + std::to_string(connection->id()), 120000));
    }
    EXPECT_EQ(connection->endpointIds().size(), 1u);
    {
        // The endpoint and its header are read under the connection's mutex.
        std::lock_guard<std::recursive_mutex> lock(connection->mutex());
        std::shared_ptr<ZelEndpointBackend> device = connection->endpointByAddress(kEmulatorAddress);
        ASSERT_TRUE(device);
        EXPECT_EQ(Bytes(device->m_header.bytes().begin(), device->m_header.bytes().end()), header());
    }

    ClockDriver driver(m_clock, 1);
    first->close();
    // With the first emulator process closed, the transaction fails and gives an empty reply.
    EXPECT_TRUE(readHeader(*connection).empty());
    EmulatorProcess second;
    ASSERT_TRUE(second.hasWindow());
    // Retries for up to 60000 ms until the connection has found the second process's window; its
    // peer address then names that process.
    EXPECT_TRUE(waitUntil([&] { return readHeader(*connection) == readReplyPdu(header()); }, 60000));
    EXPECT_EQ(connection->peer().address, pidAddress(second.processId()));
}

} // namespace

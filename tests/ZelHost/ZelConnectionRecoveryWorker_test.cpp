#include "ZelHost/ZelConnectionRecoveryWorker.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectionFixture.h"

namespace {

const Bytes kProbe{0x03, 0x00, 0x10, 0x00, 0x01};

// The worker's timers run on the test clock, which the test moves on in
// steps of the worker's period; the connection's own thread ticks it.
class RecoveryWorkerTest : public ConnectionFixture
{
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        m_opened = open();
        ASSERT_TRUE(m_opened.connection);
        m_opened.connection->addWorker(m_worker);
    }

    ZelConnection& connection() { return *m_opened.connection; }

    // Moves the clock on by one period and lets the connection's thread
    // tick the worker and run whatever that posted.
    // With a reply: one request answered by the device at unit.
    void step(bool withReply, std::uint8_t unit = 5)
    {
        m_clock.advanceMs(ZelConnectionRecoveryWorker::kPeriodMs);
        m_nowMs += ZelConnectionRecoveryWorker::kPeriodMs;
        for (int pass = 0; pass < 3; ++pass)
            ASSERT_TRUE(passCompleted(m_opened));
        if (withReply) {
            ASSERT_TRUE(m_opened.jobs->run(connection(), [unit](ZelConnection& c) {
                EXPECT_FALSE(c.sendPacketBlock(unit, ByteCursor(kProbe.data(), kProbe.size()), 0).empty());
            }));
        }
        for (int n = loadCount(); m_loads.size() < static_cast<std::size_t>(n);)
            m_loads.push_back(m_nowMs);
    }

    int loadCount() const { return commandCount("LOAD"); }

    int commandCount(const std::string& command) const
    {
        int n = 0;
        for (const std::string& call : m_calls->calls())
            n += call == "command " + command;
        return n;
    }

    std::shared_ptr<ZelConnectionRecoveryWorker> m_worker = std::make_shared<ZelConnectionRecoveryWorker>();
    Opened m_opened;
    int m_nowMs = 0;
    std::vector<int> m_loads; // when each LOAD was posted, ms after the worker was made
};

} // namespace

TEST_F(RecoveryWorkerTest, SilentBusIsReloadedEveryThreeSecondsThenEveryTen)
{
    while (m_nowMs < 46000)
        step(false);
    EXPECT_EQ(m_loads, (std::vector<int>{3000, 6000, 9000, 12000, 15000, 25000, 35000, 45000}));
    EXPECT_EQ(m_worker->reloadCount(), 8);
}

TEST_F(RecoveryWorkerTest, ReplyingBusIsReloadedWhenAHeaderTurnsInvalid)
{
    std::shared_ptr<ZelEndpointBackend> device = addDevice(connection(), 5, true);
    while (m_nowMs < 20000)
        step(true);
    EXPECT_TRUE(m_loads.empty());

    // An image reset, for instance, leaves the header invalid.
    ASSERT_TRUE(m_opened.jobs->run(connection(), [&](ZelConnection& c) {
        std::lock_guard<std::recursive_mutex> lock(c.mutex());
        device->m_header.setState(0);
    }));
    const int invalidSince = m_nowMs;
    while (m_nowMs < invalidSince + 11500)
        step(true);
    // The headers are looked at every 5.5 s from the first reply on. A
    // header read and still not accepted (as an old model's) is reloaded
    // once, not at every look.
    ASSERT_EQ(m_loads.size(), 1u);
    EXPECT_GT(m_loads[0], invalidSince);
    EXPECT_LE(m_loads[0], invalidSince + 5500);
}

TEST_F(RecoveryWorkerTest, RepliesPutOffTheReload)
{
    addDevice(connection(), 5, true);
    for (int i = 0; i < 5; ++i)
        step(true);
    while (m_nowMs < 5500)
        step(false); // the last reply came at 2500 ms
    EXPECT_EQ(m_loads, (std::vector<int>{5500}));
}

// A failed write leaves its block unread; the reads that follow it at once
// may fail too, the device being still away. The block is asked for at
// every check at which its device has answered since the one before, until
// it is read.
TEST_F(RecoveryWorkerTest, ABlockAFailedWriteLeftUnreadIsAskedForUntilItIsRead)
{
    std::shared_ptr<ZelEndpointBackend> device = addDevice(connection(), 5, true);
    addDevice(connection(), 6, true);
    const auto onDevice = [&](const std::function<void(ZelEndpointBackend&)>& change) {
        ASSERT_TRUE(m_opened.jobs->run(connection(), [&](ZelConnection& c) {
            std::lock_guard<std::recursive_mutex> lock(c.mutex());
            change(*device);
        }));
    };
    onDevice([](ZelEndpointBackend& e) { e.markBlockToReread(3002); });
    const std::string reread = "?CONFIGS@5#32";

    // The bus answers throughout; the device at 5 only at times.
    const struct {
        int untilMs;
        std::uint8_t answering;
        int rereads; // asked for so far
    } phases[] = {
        // The checks come 5.5 s apart from the first reply (at 0.5 s) on.
        {5500, 5, 0},
        {11500, 6, 1}, // 5 answered before the check at 6 s, not before the one at 11.5 s
        {17000, 5, 2}, // and again before the check at 17 s
    };
    for (const auto& phase : phases) {
        while (m_nowMs < phase.untilMs)
            step(true, phase.answering);
        EXPECT_EQ(commandCount(reread), phase.rereads) << phase.untilMs;
    }
    onDevice([](ZelEndpointBackend& e) { e.markBlockRead(3002); });
    while (m_nowMs < 28500)
        step(true);
    EXPECT_EQ(commandCount(reread), 2) << "the block is read";
    EXPECT_TRUE(m_loads.empty());
}

#include "ZelHost/ZelConnectionRecoveryWorker.h"

#include <gtest/gtest.h>

#include <mutex>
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
    void step(bool withReply)
    {
        m_clock.advanceMs(ZelConnectionRecoveryWorker::kPeriodMs);
        m_nowMs += ZelConnectionRecoveryWorker::kPeriodMs;
        for (int pass = 0; pass < 3; ++pass)
            ASSERT_TRUE(passCompleted(m_opened));
        if (withReply) {
            ASSERT_TRUE(m_opened.jobs->run(connection(), [](ZelConnection& c) {
                EXPECT_FALSE(c.sendPacketBlock(5, ByteCursor(kProbe.data(), kProbe.size()), 0).empty());
            }));
        }
        for (int n = loadCount(); m_loads.size() < static_cast<std::size_t>(n);)
            m_loads.push_back(m_nowMs);
    }

    int loadCount() const
    {
        int n = 0;
        for (const std::string& call : m_calls->calls())
            n += call == "command LOAD";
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
    // The headers are looked at every 5.5 s from the first reply on.
    ASSERT_EQ(m_loads.size(), 2u);
    EXPECT_GT(m_loads[0], invalidSince);
    EXPECT_LE(m_loads[0], invalidSince + 5500);
    EXPECT_EQ(m_loads[1], m_loads[0] + 5500);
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

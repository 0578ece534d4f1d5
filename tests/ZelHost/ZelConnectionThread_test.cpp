/*
 * Drives a ZelConnection through ConnectionFixture's scripted backend and test clock. The tests
 * cover single transactions, recovery after repeated failures or a flood, the idle probe,
 * per-device log collectors, worker timers and shutdown. Each test opens a connection and
 * registers devices with addDevice. It then runs code through the job worker, either synchronously
 * with run or asynchronously with start, whose future lets the test move m_clock while the call
 * waits. Time moves only by m_clock.advanceMs or a per-read step, so every timeout below is
 * reached by explicit advances and checked against backend counters and the log text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "ConnectionFixture.h"
#include "ZelHost/ZelLogCollector.h"

namespace {

// A function-3 request for two registers; the reply below is function 3, byte count 4, then the
// values 0x0010 and 0x0011.
const Bytes kReadTwo{0x03, 0x00, 0x10, 0x00, 0x02}; // registers 16 and 17
const Bytes kReadTwoReply{0x03, 0x04, 0x00, 0x10, 0x00, 0x11};

// Builds the cursor from the vector's data and size, the form sendPacketBlock and exchange take.
ByteCursor cursor(const Bytes& bytes)
{
    return ByteCursor(bytes.data(), bytes.size());
}

using ConnectionTransactions = ConnectionFixture;

TEST_F(ConnectionTransactions, ReturnTheReplyOfTheAddressedDevice)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    Bytes reply, noDevice;
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        reply = c.sendPacketBlock(5, cursor(kReadTwo), 0);
        // Address 6 was never added, so this call returns empty, and the request count of 1 below
        // shows nothing was sent for it.
        noDevice = c.sendPacketBlock(6, cursor(kReadTwo), 0);
    }));
    EXPECT_EQ(reply, kReadTwoReply);
    EXPECT_TRUE(noDevice.empty());
    EXPECT_EQ(o.backend->requestCount(), 1u); // nothing is sent to an unknown device
    EXPECT_TRUE(m_calls->contains("reply 5"));
    // The connection keeps the function code of the last answered reply, 3 for this read.
    EXPECT_EQ(o.connection->lastReplyFunction(), 3);
}

TEST_F(ConnectionTransactions, WaitTheDefaultTimeOutForThePduLength)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    o.backend->setSilent(5, true);
    // Starts non-empty, so an empty result proves the timed-out call cleared it.
    Bytes reply{1};
    std::future<void> done = o.jobs->start(*o.connection, [&](ZelConnection& c) {
        reply = c.sendPacketBlock(5, cursor(kReadTwo), 0);
    });
    // The request must be out before the clock moves, or the advances below would pass before the
    // wait began.
    ASSERT_TRUE(waitUntil([&] { return o.backend->requestCount() == 1; }));
    // No receive may wait past what is left of the transaction's wait.
    EXPECT_TRUE(waitUntil([&] { return o.backend->lastReceiveWaitMs() == 260; }));
    // kReadTwo is 5 bytes, so the wait is 200 + 12 × 5 = 260 ms; after 259 ms the receive may only
    // wait the 1 ms left.
    m_clock.advanceMs(259); // 200 + 12 per PDU byte = 260
    EXPECT_TRUE(waitUntil([&] { return o.backend->lastReceiveWaitMs() == 1; }));
    // With 1 ms still left, the call must not have returned yet.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    m_clock.advanceMs(1);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(reply.empty());
    // One timeout counts as one backend error and is logged both as the timeout and as the call's
    // failure.
    EXPECT_EQ(o.backend->errorCount(), 1);
    std::string log = logText();
    EXPECT_NE(log.find("timed out 260ms\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("5: sendPacketBlock failed\r\n"), std::string::npos) << log;
}

TEST_F(ConnectionTransactions, TakeALateReplyWithinTheTimeOut)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    // The reply comes 250 ms after the request, inside the 260 ms wait, so it is taken with no
    // error counted.
    o.backend->setReplyDelayMs(250);
    Bytes reply;
    std::future<void> done = o.jobs->start(*o.connection, [&](ZelConnection& c) {
        reply = c.sendPacketBlock(5, cursor(kReadTwo), 0);
    });
    ASSERT_TRUE(waitUntil([&] { return o.backend->requestCount() == 1; }));
    m_clock.advanceMs(250);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reply, kReadTwoReply);
    EXPECT_EQ(o.backend->errorCount(), 0);
}

TEST_F(ConnectionTransactions, NeverTakeBytesLeftFromEarlierTransactions)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    Bytes reply;
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        // A stale answer of the same shape waits in the receive buffer.
        Bytes stale = ScriptedBackend::rtuFrame(5, {0x03, 0x04, 0xDE, 0xAD, 0xBE, 0xEF});
        // The stale frame carries other values; getting kReadTwoReply back proves it was discarded
        // rather than returned as the answer.
        o.backend->rxBuffer().append(stale.data(), stale.size());
        reply = c.sendPacketBlock(5, cursor(kReadTwo), 0);
    }));
    EXPECT_EQ(reply, kReadTwoReply);
}

TEST_F(ConnectionTransactions, AStopEndsAWaitWithoutCountingAnError)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    o.backend->setSilent(5, true);
    std::future<void> done = o.jobs->start(*o.connection, [&](ZelConnection& c) {
        c.sendPacketBlock(5, cursor(kReadTwo), 0);
    });
    ASSERT_TRUE(waitUntil([&] { return o.backend->requestCount() == 1; }));
    // The future becoming ready with zero errors shows that a stop is not reported as a timeout.
    o.connection->stop();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(o.backend->errorCount(), 0);
}

TEST_F(ConnectionTransactions, ARefusedSendCountsAsAFailure)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    // The refused send still yields an empty reply and one counted error.
    o.backend->setSendResult(false);
    Bytes reply{1};
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        reply = c.sendPacketBlock(5, cursor(kReadTwo), 0);
    }));
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(o.backend->errorCount(), 1);
}

TEST_F(ConnectionTransactions, AnExchangeTakesTheAnswerOrTimesOut)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    const Bytes status = {7};
    Exchange done;
    // A function-7 exchange with a 100 ms wait; its answer is expected to start with 7.
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) { done = c.exchange(5, cursor(status), 100); }));
    EXPECT_TRUE(done.answered());
    ASSERT_FALSE(done.answer.empty());
    EXPECT_EQ(done.answer[0], 7);

    o.backend->setSilent(5, true);
    // Each read moves the clock 1 ms, so the 100 ms wait runs out without the test advancing time.
    m_clock.setStepPerReadUs(1000);
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) { done = c.exchange(5, cursor(status), 100); }));
    EXPECT_EQ(done.result, Exchange::kNoAnswer);
    EXPECT_EQ(o.backend->errorCount(), 1);
    EXPECT_NE(logText().find("timed out 100ms"), std::string::npos);
}

using ConnectionRecovery = ConnectionFixture;

// Fails n transactions with the silent device at address 5. Time moves only
// while they run, so no probe of the silent device falls due between them.
void failTransactions(TestClock& clock, ConnectionFixture::Opened& o, int n)
{
    // Each read moves the clock 1 ms, so each 10 ms wait expires by itself; the step goes back to
    // 0 so the clock stays still between calls.
    clock.setStepPerReadUs(1000);
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) {
        for (int i = 0; i < n; ++i)
            c.sendPacketBlock(5, cursor(kReadTwo), 10);
    }));
    clock.setStepPerReadUs(0);
}

TEST_F(ConnectionRecovery, TheThirteenthFailureInARowRebuildsTheTransport)
{
    Opened o = open();
    // Period 0 turns the idle probe off, so only failTransactions talks to device 5.
    o.connection->setIdlePollPeriodMs(0);
    addDevice(*o.connection, 5);
    o.backend->setSilent(5, true);

    failTransactions(m_clock, o, 12);
    o.backend->setSilent(5, false);
    // After the answered one, the next 12 failures leave the run one short of a rebuild.
    failTransactions(m_clock, o, 1); // answered: the count starts again
    o.backend->setSilent(5, true);
    failTransactions(m_clock, o, 12);
    ASSERT_TRUE(passCompleted(o));
    EXPECT_EQ(o.backend->errorCount(), 12);
    EXPECT_EQ(o.backend->closeCount(), 0);

    // The 13th failure in a row closes the backend once.
    failTransactions(m_clock, o, 1);
    ASSERT_TRUE(passCompleted(o));
    EXPECT_EQ(o.backend->closeCount(), 1);
    // The scripted peer's type cannot be rebuilt; the connection is empty now.
    EXPECT_EQ(o.connection->statusText(), L"Пусто");
    EXPECT_NE(logText().find("Failed to recreate connectionbus"), std::string::npos);
}

TEST_F(ConnectionRecovery, ConnectAndDisconnectCommands)
{
    Opened o = open();
    // CONNECT on an open connection closes its backend and tries a rebuild, which fails for the
    // scripted type and leaves an empty peer.
    o.connection->postCommand("CONNECT");
    ASSERT_TRUE(passCompleted(o));
    EXPECT_EQ(o.backend->closeCount(), 1);
    EXPECT_NE(logText().find("Failed to recreate connectionbus"), std::string::npos);
    EXPECT_EQ(o.connection->peer(), PeerDescriptor{});

    Opened other = open("other");
    // DISCONNECT closes the backend and empties the status; the later CONNECT logs a failure line
    // that ends right after "connection".
    other.connection->postCommand("DISCONNECT");
    ASSERT_TRUE(passCompleted(other));
    EXPECT_EQ(other.backend->closeCount(), 1);
    EXPECT_EQ(other.connection->statusText(), L"Пусто");
    other.connection->postCommand("CONNECT");
    ASSERT_TRUE(passCompleted(other));
    EXPECT_NE(logText().find("Failed to recreate connection\r\n"), std::string::npos);
}

TEST_F(ConnectionRecovery, AFloodDropsTheTransport)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    // A 4097 flood is tolerated and the reply still arrives; 4098 drops the transport and clears
    // the peer.
    o.backend->floodNextReply(4097);
    Bytes reply;
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) { reply = c.sendPacketBlock(5, cursor(kReadTwo), 0); }));
    EXPECT_EQ(reply, kReadTwoReply);
    EXPECT_EQ(o.connection->statusText(), L"");

    o.backend->floodNextReply(4098);
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) { c.sendPacketBlock(5, cursor(kReadTwo), 0); }));
    EXPECT_EQ(o.connection->statusText(), L"Пусто");
    EXPECT_EQ(o.connection->peer(), PeerDescriptor{});
    EXPECT_NE(logText().find("[BUG] Connection is flooded. Disconnecting."), std::string::npos);
}

using ConnectionIdlePoll = ConnectionFixture;

TEST_F(ConnectionIdlePoll, ProbesASilentLinkOncePerPeriod)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    o.backend->setSilent(5, true);
    // 14999 ms idle is one short of the 15000 ms period, so no probe yet.
    m_clock.advanceMs(14999);
    ASSERT_TRUE(passCompleted(o));
    EXPECT_EQ(o.backend->requestCount(), 0u);

    m_clock.advanceMs(1);
    ASSERT_TRUE(waitUntil([&] { return o.backend->requestCount() == 1; }));
    // The probe is a bare function-7 request.
    EXPECT_EQ(o.backend->requests()[0], Bytes{0x07});
    m_clock.advanceMs(100); // the probe's wait: replyTimeoutMs(1) of the transport
    ASSERT_TRUE(waitUntil([&] { return o.backend->errorCount() == 1; }));

    // 100 + 14899 = 14999 ms since the probe went out, so the period is counted from the probe's
    // send, not from its timeout.
    m_clock.advanceMs(14899);
    ASSERT_TRUE(passCompleted(o));
    EXPECT_EQ(o.backend->requestCount(), 1u);
    m_clock.advanceMs(1);
    ASSERT_TRUE(waitUntil([&] { return o.backend->requestCount() == 2; }));
}

TEST_F(ConnectionIdlePoll, WaitsForFourSecondsWithoutReply)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    m_clock.advanceMs(14000);
    // A reply at 14000 ms holds the probe back, though the 15000 ms period passes during the next
    // advance.
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) { c.sendPacketBlock(5, cursor(kReadTwo), 0); }));
    m_clock.advanceMs(3999); // 17999 since the last poll, 3999 since the reply
    ASSERT_TRUE(passCompleted(o));
    EXPECT_EQ(o.backend->requestCount(), 1u);
    // The 4000th ms since the reply lets the probe out.
    m_clock.advanceMs(1);
    ASSERT_TRUE(waitUntil([&] { return o.backend->requestCount() == 2; }));
    EXPECT_EQ(o.backend->requests()[1], Bytes{0x07});
}

TEST_F(ConnectionIdlePoll, NothingWithoutDevicesOrWithPeriodZero)
{
    Opened none = open("none");
    Opened off = open("off");
    addDevice(*off.connection, 5);
    off.connection->setIdlePollPeriodMs(0);
    // 60 s spans four periods, yet neither a connection without devices nor one with period 0
    // sends anything.
    m_clock.advanceMs(60000);
    ASSERT_TRUE(passCompleted(none));
    ASSERT_TRUE(passCompleted(off));
    EXPECT_EQ(none.backend->requestCount(), 0u);
    EXPECT_EQ(off.backend->requestCount(), 0u);
}

using ConnectionLifecycle = ConnectionFixture;

TEST_F(ConnectionLifecycle, EachDevicesLogCollectorGetsItsPagesRead)
{
    Opened o = open();
    auto endpoint = std::make_shared<ZelEndpointBackend>(0, 5);
    endpoint->m_logCollector = std::make_shared<ZelLogCollector>(5);
    // The collector is fetching before its endpoint joins the connection; device 6 below has no
    // collector.
    endpoint->m_logCollector->startFetch();
    o.connection->addEndpoint(endpoint);
    addDevice(*o.connection, 6); // no collector: nothing is read from it

    m_clock.advanceMs(330); // the collector's wait before the first page
    // Looks for any function-3 request starting at 0x1F41; the count requested is not checked.
    auto readsPage1 = [&] {
        for (const Bytes& pdu : o.backend->requests())
            if (pdu.size() >= 3 && pdu[0] == 0x03 && pdu[1] == 0x1F && pdu[2] == 0x41) // register 8001
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(readsPage1));
    // The page read also appears in the fixture's call list as the command ?LOG@5#1.
    EXPECT_TRUE(m_calls->contains("command ?LOG@5#1"));
}

TEST_F(ConnectionLifecycle, WorkerTimersTickOncePerPeriod)
{
    Opened o = open();
    auto worker = std::make_shared<RecordingWorker>(m_calls);
    o.connection->addWorker(worker);
    // A 10 ms period over 35 ms gives ticks at 10, 20 and 30; the extra pass confirms no fourth.
    worker->setPeriod(10);
    m_clock.advanceMs(35);
    ASSERT_TRUE(waitUntil([&] { return worker->ticks() == 3; }));
    ASSERT_TRUE(passCompleted(o));
    EXPECT_EQ(worker->ticks(), 3);
}

TEST_F(ConnectionLifecycle, ShutsDownInOrder)
{
    Opened o = open();
    addDevice(*o.connection, 5, true);
    addDevice(*o.connection, 6, false);
    // The run state is already kExited when remove returns.
    ZelConnection::remove(o.connection->id());
    EXPECT_EQ(o.connection->runState(), ZelConnection::kExited);

    std::vector<std::string> shutdown;
    bool closed = false;
    // Calls before the backend's close are dropped; after it, only closes, removals and detaches
    // are kept, so their order can be compared.
    for (const auto& call : m_calls->calls()) {
        closed = closed || call == "backend closed";
        if (closed && !call.starts_with("detach") && call != "backend closed" && !call.starts_with("removed"))
            continue;
        if (closed)
            shutdown.push_back(call);
    }
    // The job worker detaches silently; the recording worker says so.
    EXPECT_EQ(shutdown, (std::vector<std::string>{"backend closed", "removed 5", "detach"}));
    // Dropping the test's reference destroys the backend, so the connection holds none after
    // removal.
    o.backend.reset();
    EXPECT_TRUE(m_calls->contains("backend destroyed"));

    std::string log = logText();
    // The log opens with a blank line and Connected at the fixed test time, and ends with Exit and
    // a blank line.
    EXPECT_EQ(log.find("\r\n09:05:07.042 Connected\r\n"), 0u) << log;
    EXPECT_TRUE(log.ends_with("09:05:07.042 Exit\r\n\r\n")) << log;
    // The traffic log file stays on disk after the connection is removed.
    EXPECT_TRUE(std::filesystem::exists(m_logs.path() / "1030_scripted"));
}

TEST_F(ConnectionLifecycle, AStopBeforeTheThreadRunsIsNotLost)
{
    Watchdog watchdog(20000, "stopping a connection whose thread had not started");
    auto backend = std::make_shared<ScriptedBackend>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    // The hook holds the backend's getName call until released, so the stop request below arrives
    // while the thread is held.
    backend->setGetNameHook([&] {
        entered = true;
        released.wait();
    });
    auto connection = ZelConnection::create(backend, ModbusMode::Rtu);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    // The stop is requested while the thread is blocked; after release, stop must still return
    // with the thread exited.
    connection->requestStop();
    release.set_value();
    connection->stop();
    EXPECT_EQ(connection->runState(), ZelConnection::kExited);
}

TEST_F(ConnectionLifecycle, TracesTrafficIntoTheLog)
{
    Opened o = open();
    addDevice(*o.connection, 5);
    ASSERT_TRUE(o.jobs->run(*o.connection, [&](ZelConnection& c) { c.sendPacketBlock(5, cursor(kReadTwo), 0); }));
    std::string log = logText();
    // The request line shows the address, function and decimal arguments; the reply line shows the
    // two register values in hex.
    EXPECT_NE(log.find("09:05:07.042  ==> 5: rHR(16,2)\r\n09:05:07.042  <== rHR {0010 0011}\r\n"), std::string::npos)
        << log;
}

} // namespace

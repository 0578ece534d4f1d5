/*
 * Tests of ZelConnection's static registry, its endpoint table, its command and event queues and
 * its single running operation, each on connections opened through the fixture's scripted backend.
 * The backend records what reaches it as call strings in m_calls. The tests drive the fixture's
 * clock m_clock, so waits such as the 800 ms operation limit are measured in driven time. Registry
 * lookups see every registered connection, except when called from a connection's own thread,
 * which finds only its own endpoints. Operations are begun, reported and ended either directly or
 * through OperationGuard, which ends what it began when it leaves scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "ConnectionFixture.h"
#include "ZelHost/OperationGuard.h"
#include "ZelHost/ZelConnectionFactory.h"

namespace {

using ConnectionRegistry = ConnectionFixture;

TEST_F(ConnectionRegistry, ReusesARunningConnectionToAnEqualPeer)
{
    Opened first = open("hostA");
    ASSERT_TRUE(first.connection);
    Opened again = open("hostA");
    // A second open for an equal peer returns the running connection instead of creating another
    // one.
    EXPECT_EQ(again.connection, first.connection);
    Opened other = open("hostB");
    EXPECT_NE(other.connection, first.connection);

    // A connection told to stop keeps its peer, but is no longer handed
    // out for it.
    const PeerDescriptor peer = first.connection->peer();
    first.connection->requestStop();
    EXPECT_EQ(first.connection->peer(), peer);
    Opened fresh = open("hostA");
    ASSERT_TRUE(fresh.connection);
    EXPECT_NE(fresh.connection, first.connection);
    // The fresh connection gets a new id, above every id handed out before it.
    EXPECT_GT(fresh.connection->id(), other.connection->id());
}

TEST_F(ConnectionRegistry, IdsGrowAndAreNeverReused)
{
    Opened a = open("a");
    std::int32_t firstId = a.connection->id();
    // remove makes the connection's thread exit before the call returns, as the next line checks
    // at once, and drops the connection from lookups.
    ZelConnection::remove(firstId);
    EXPECT_EQ(a.connection->runState(), ZelConnection::kExited);
    EXPECT_FALSE(ZelConnection::findById(firstId));
    ZelConnection::remove(firstId); // ignored

    Opened b = open("b");
    // The removed id is not reused, so the next connection gets firstId + 1.
    EXPECT_EQ(b.connection->id(), firstId + 1);
    EXPECT_EQ(ZelConnection::findById(b.connection->id()), b.connection);
    // all() lists only the connections still registered.
    EXPECT_EQ(ZelConnection::all(), std::vector<std::shared_ptr<ZelConnection>>{b.connection});
}

TEST_F(ConnectionRegistry, RegistersNothingWhenTheBackendCannotOpen)
{
    auto backend = std::make_shared<ScriptedBackend>();
    backend->setOpenResult(false);
    // create returns null both when the backend fails to open and when no backend is given, and it
    // registers nothing in either case.
    EXPECT_FALSE(ZelConnection::create(backend, ModbusMode::Rtu));
    EXPECT_FALSE(ZelConnection::create(nullptr, ModbusMode::Rtu));
    EXPECT_TRUE(ZelConnection::all().empty());
}

TEST_F(ConnectionRegistry, CallsTheCreationHandlers)
{
    std::vector<std::int32_t> created;
    std::vector<std::int32_t> endpoints;
    // Both handlers are static, and each is called once per new connection or endpoint.
    ZelConnection::setConnectionCreatedHandler([&](const std::shared_ptr<ZelConnection>& c) { created.push_back(c->id()); });
    ZelConnection::setEndpointCreatedHandler([&](ZelEndpointBackend& e) { endpoints.push_back(e.m_endpointId); });
    Opened o = open();
    auto device = addDevice(*o.connection, 5);
    EXPECT_EQ(created, std::vector<std::int32_t>{o.connection->id()});
    EXPECT_EQ(endpoints, std::vector<std::int32_t>{device->m_endpointId});
}

TEST_F(ConnectionRegistry, AnEndpointReplacesTheOneAtItsAddress)
{
    Opened o = open();
    auto first = addDevice(*o.connection, 5);
    auto second = addDevice(*o.connection, 5);
    auto third = addDevice(*o.connection, 7);
    // Adding at an address already taken replaces the endpoint there with one that has a new id.
    // The first endpoint is then unknown both to the connection and to the registry.
    EXPECT_NE(first->m_endpointId, second->m_endpointId);
    EXPECT_EQ(second->m_connectionId, o.connection->id());
    EXPECT_EQ(o.connection->endpointIds(), (std::vector<std::int32_t>{second->m_endpointId, third->m_endpointId}));
    EXPECT_EQ(o.connection->endpointIdByAddress(5), second->m_endpointId);
    // An address with no endpoint gives 0.
    EXPECT_EQ(o.connection->endpointIdByAddress(6), 0);
    EXPECT_EQ(o.connection->addressOfEndpoint(third->m_endpointId), 7);
    EXPECT_EQ(o.connection->endpointById(first->m_endpointId), nullptr);
    EXPECT_FALSE(ZelConnection::findByEndpoint(first->m_endpointId));
    EXPECT_EQ(ZelConnection::findByEndpoint(second->m_endpointId), o.connection);
    // The backend is told of each added endpoint by its address.
    EXPECT_TRUE(m_calls->contains("added 5"));

    // removeEndpoint takes an address and returns the endpoint it removed, or null when none is
    // there, as the second call shows.
    EXPECT_EQ(o.connection->removeEndpoint(5), second);
    EXPECT_EQ(o.connection->endpointIds(), std::vector<std::int32_t>{third->m_endpointId});
    EXPECT_FALSE(ZelConnection::findByEndpoint(second->m_endpointId));
    EXPECT_FALSE(o.connection->removeEndpoint(5));
}

TEST_F(ConnectionRegistry, ARemovedConnectionsEndpointsAreNotFound)
{
    Opened o = open();
    auto device = addDevice(*o.connection, 5);
    ZelConnection::remove(o.connection->id());
    // Removing a connection also removes its endpoints from lookup.
    EXPECT_FALSE(ZelConnection::findByEndpoint(device->m_endpointId));
}

TEST_F(ConnectionRegistry, AConnectionThreadFindsOnlyItsOwnEndpoints)
{
    Opened a = open("a");
    Opened b = open("b");
    auto own = addDevice(*a.connection, 5);
    auto foreign = addDevice(*b.connection, 6);
    std::shared_ptr<ZelConnection> foundOwn, foundForeign;
    // The lambda runs on a's own thread, where findByEndpoint searches only a's endpoints.
    ASSERT_TRUE(a.jobs->run(*a.connection, [&](ZelConnection&) {
        foundOwn = ZelConnection::findByEndpoint(own->m_endpointId);
        foundForeign = ZelConnection::findByEndpoint(foreign->m_endpointId);
    }));
    EXPECT_EQ(foundOwn, a.connection);
    EXPECT_FALSE(foundForeign);
    // From the test thread the same lookup finds b.
    EXPECT_EQ(ZelConnection::findByEndpoint(foreign->m_endpointId), b.connection);
}

// A logs folder whose name the ANSI code page cannot write holds the
// connection's traffic log.
TEST_F(ConnectionRegistry, ATrafficLogIsWrittenIntoALogsFolderOutsideTheAnsiCodePage)
{
    const std::filesystem::path folder = m_logs.path() / L"Журналы 中文";
    std::filesystem::create_directories(folder);
    setConnectionLogFolder(folder.wstring());
    ASSERT_TRUE(open().connection);
    // The connection writes "Connected" followed by CRLF into a log file inside the folder, and
    // the test polls until the line appears.
    EXPECT_TRUE(waitUntil([&] { return readAllFiles(folder).find("Connected\r\n") != std::string::npos; }));
}

TEST_F(ConnectionRegistry, MakeConnectionBackendNeedsAnExactType)
{
    // The type must match exactly and is case-sensitive, so lower case, a trailing space, an empty
    // type and an unknown type all give no backend.
    for (const char* type : {"tcp", "TCP ", "", "XYZ"})
        EXPECT_FALSE(makeConnectionBackend(PeerDescriptor{type, "10.0.0.5", 502, 0})) << type;
    auto tcp = makeConnectionBackend(PeerDescriptor{"TCP", "10.0.0.5", 502, 0});
    ASSERT_TRUE(tcp);
    // A TCP backend is named by its host and port joined with an underscore.
    EXPECT_EQ(tcp->getName(), "10.0.0.5_502");
    tcp->clearPeer();
    EXPECT_EQ(tcp->peer(), PeerDescriptor{});
    // An empty peer, as clearPeer leaves it, makes no backend.
    EXPECT_FALSE(makeConnectionBackend(tcp->peer()));
}

using ConnectionQueues = ConnectionFixture;

TEST_F(ConnectionQueues, CommandsReachTheThreadInOrderAndFrontFirst)
{
    Opened o = open();
    {
        // While the test holds the mutex the thread cannot take a command.
        std::lock_guard<std::recursive_mutex> lock(o.connection->mutex());
        o.connection->postCommand("A");
        o.connection->postCommand("B");
        // postCommandFront puts C ahead of A and B, which were queued before it.
        o.connection->postCommandFront("C");
    }
    // B is the last command, so once it is recorded all three have been taken.
    ASSERT_TRUE(waitUntil([&] { return m_calls->contains("command B"); }));
    std::vector<std::string> commands;
    for (const auto& call : m_calls->calls()) {
        if (call.starts_with("command ") || call.starts_with("offered "))
            commands.push_back(call);
    }
    // Each command is recorded as taken and then as offered before the next one is taken.
    EXPECT_EQ(commands, (std::vector<std::string>{"command C", "offered C", "command A", "offered A", "command B",
                                                  "offered B"}));
}

TEST_F(ConnectionQueues, PostsAreRefusedOnceStoppingButEventsRemain)
{
    Opened o = open();
    // The event is queued before the stop request.
    o.connection->postEvent("+HDR@5");
    o.connection->requestStop();
    // After requestStop both post functions drop the command, so the thread never takes LATE.
    o.connection->postCommand("LATE");
    o.connection->postCommandFront("LATE");
    o.connection->stop();
    EXPECT_FALSE(m_calls->contains("command LATE"));
    // Events already queued survive stop and are still popped in order. An empty queue pops an
    // empty string.
    EXPECT_EQ(o.connection->popEvent(), "+HDR@5");
    EXPECT_EQ(o.connection->popEvent(), "");
}

TEST_F(ConnectionQueues, PostEventOnceSkipsAWaitingEqualEvent)
{
    Opened o = open();
    o.connection->postEventOnce("+CFG@5");
    // An equal event that is still waiting makes the second call do nothing, while postEvent for
    // another address queues normally.
    o.connection->postEventOnce("+CFG@5");
    o.connection->postEvent("+CFG@6");
    EXPECT_EQ(o.connection->popEvent(), "+CFG@5");
    // The first +CFG@5 has been popped, so none is waiting and it is queued again behind +CFG@6.
    o.connection->postEventOnce("+CFG@5");
    EXPECT_EQ(o.connection->popEvent(), "+CFG@6");
    EXPECT_EQ(o.connection->popEvent(), "+CFG@5");
    int shown = 0;
    for (const auto& call : m_calls->calls())
        shown += call == "event +CFG@5";
    // Two events were queued and two are recorded. The skipped duplicate left no record.
    EXPECT_EQ(shown, 2);
}

TEST_F(ConnectionQueues, LoadAndScanAreNotPostedWhileTheyRun)
{
    Opened o = open();
    // While load runs, postLoad is dropped, but the scan and the log fetch are posted.
    ASSERT_TRUE(o.connection->beginOperation("load", false));
    o.connection->postLoad();
    o.connection->postScan();
    o.connection->postFetchLog(9);
    // postAddEndpoint with address 0 posts nothing, while 12 posts ADD_EP@12.
    o.connection->postAddEndpoint(0);
    o.connection->postAddEndpoint(12);
    ASSERT_TRUE(passCompleted(o));
    EXPECT_FALSE(m_calls->contains("command LOAD"));
    EXPECT_TRUE(m_calls->contains("command SCAN"));
    EXPECT_TRUE(m_calls->contains("command FETCH_LOG@9"));
    EXPECT_FALSE(m_calls->contains("command ADD_EP@0"));
    EXPECT_TRUE(m_calls->contains("command ADD_EP@12"));
}

TEST_F(ConnectionQueues, UserTagsComeBackAsEventsAndGoToTheWorkers)
{
    Opened o = open();
    // A command with the !USERTAG prefix comes back as an event with its full text, and the part
    // after the prefix is offered.
    o.connection->postCommand("!USERTAGabc");
    ASSERT_TRUE(passCompleted(o));
    EXPECT_EQ(o.connection->popEvent(), "!USERTAGabc");
    EXPECT_TRUE(m_calls->contains("offered abc"));
}

using ConnectionOperations = ConnectionFixture;

TEST_F(ConnectionOperations, ANonCancellableOperationCannotBeReplaced)
{
    Opened o = open();
    ASSERT_TRUE(passCompleted(o)); // the thread has opened its log
    ASSERT_TRUE(o.connection->beginOperation("load", false));
    // A running non-cancellable load refuses the new scan at once and stays the running operation.
    // The refusal is written to the log.
    EXPECT_FALSE(o.connection->beginOperation("scan", true));
    EXPECT_EQ(o.connection->operationInfo().name, "load");
    EXPECT_NE(logText().find("Cannot cancel load"), std::string::npos);
}

TEST_F(ConnectionOperations, ACancellableOperationIsWaitedFor)
{
    Opened o = open();
    ASSERT_TRUE(o.connection->beginOperation("scan", true));
    ASSERT_TRUE(o.connection->setProgress("10%"));
    // On another thread, the new begin blocks while the cancellable scan runs.
    auto next = std::async(std::launch::async, [&] { return o.connection->beginOperation("read", false); });
    // 799 ms of driven time is just under the 800 ms limit, so the begin is still waiting.
    m_clock.advanceMs(799);
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    o.connection->endOperation("done");
    // endOperation lets the waiting begin succeed, and the new operation starts with empty
    // progress and result.
    EXPECT_TRUE(next.get());
    OperationInfo info = o.connection->operationInfo();
    EXPECT_EQ(info.name, "read");
    EXPECT_EQ(info.progress, "");
    EXPECT_EQ(info.result, "");
    EXPECT_FALSE(info.cancellable);
}

TEST_F(ConnectionOperations, GivesUpAfter800Ms)
{
    Opened o = open();
    ASSERT_TRUE(passCompleted(o));
    ASSERT_TRUE(o.connection->beginOperation("scan", true));
    // Holding the mutex keeps the connection's thread from reading the clock,
    // so only this wait moves it on.
    std::unique_lock<std::recursive_mutex> lock(o.connection->mutex());
    // Each clock read now moves time on by 1 ms, so the wait's own reads carry it past 800 ms.
    m_clock.setStepPerReadUs(1000);
    std::uint64_t before = qv4::nowNs() / 1000000;
    EXPECT_FALSE(o.connection->beginOperation("read", false));
    std::uint64_t waited = qv4::nowNs() / 1000000 - before;
    m_clock.setStepPerReadUs(0);
    lock.unlock();
    EXPECT_GE(waited, 800u);
    // The begin gives up between 800 and 810 driven ms, leaves scan running and logs the failure.
    EXPECT_LT(waited, 810u);
    EXPECT_EQ(o.connection->operationInfo().name, "scan");
    EXPECT_NE(logText().find("Failed to cancel scan"), std::string::npos);
}

TEST_F(ConnectionOperations, CancelStopsProgress)
{
    Opened o = open();
    ASSERT_TRUE(o.connection->beginOperation("scan", true));
    // The first cancel request returns false, and a repeated request returns true.
    EXPECT_FALSE(o.connection->cancelOperation());
    EXPECT_TRUE(o.connection->cancelOperation());
    // After cancellation, progress updates are refused and the progress text stays empty.
    EXPECT_FALSE(o.connection->setProgress("50%"));
    EXPECT_EQ(o.connection->operationInfo().progress, "");
    o.connection->endOperation("cancelled");
    EXPECT_EQ(o.connection->operationInfo().result, "cancelled");
    EXPECT_FALSE(o.connection->cancelOperation()); // the flag was cleared
}

TEST_F(ConnectionOperations, TheGuardReportsPercentsAndEndsWhatItBegan)
{
    Opened o = open();
    {
        OperationGuard guard(*o.connection);
        ASSERT_TRUE(guard.begin("load", false));
        struct Case
        {
            std::int32_t done, total;
            const char* text;
        };
        // The percent is truncated: 1 of 3 gives 33%, -1 of 3 gives -33%, and a zero total gives
        // 0%.
        for (const Case& c : {Case{1, 3, "33%"}, Case{-1, 3, "-33%"}, Case{3, 3, "100%"}, Case{1, 0, "0%"}}) {
            EXPECT_TRUE(guard.setProgressPercent(c.done, c.total));
            EXPECT_EQ(o.connection->operationInfo().progress, c.text);
        }
        EXPECT_TRUE(guard.setProgressText("step 2"));
        EXPECT_EQ(o.connection->operationInfo().progress, "step 2");

        // A guard whose begin failed leaves the running operation alone.
        OperationGuard refused(*o.connection);
        EXPECT_FALSE(refused.begin("scan", true));
    }
    // Leaving the scope ended the load that the first guard began, so no operation is named.
    EXPECT_EQ(o.connection->operationInfo().name, "");

    OperationGuard finished(*o.connection);
    ASSERT_TRUE(finished.begin("write", false));
    // finish ends the operation with the result given.
    finished.finish("write_ok");
    EXPECT_EQ(o.connection->operationInfo().result, "write_ok");
}

TEST_F(ConnectionOperations, TimeSinceTheLastReply)
{
    Opened o = open();
    ASSERT_TRUE(passCompleted(o));
    std::uint32_t before = o.connection->msSinceLastResponse();
    m_clock.advanceMs(1234);
    // The time since the last reply follows the driven clock exactly.
    EXPECT_EQ(o.connection->msSinceLastResponse(), before + 1234);
    o.connection->stop();
    // After stop, a fixed 268435455 is reported instead of the elapsed time.
    EXPECT_EQ(o.connection->msSinceLastResponse(), 268435455u);
}

} // namespace

/*
 * Tests the Modbus TCP transport and the connections built on it against TcpTestServer, a local
 * socket server that each test sets up to be silent, split its replies, close after replying, or
 * stop and restart. The first tests drive win32::ModbusTcpConnection and win32::TcpSocket
 * directly: host cleaning, reply time-out, status after open, frame exchange, connect retries and
 * noticing a close. The fixture tests go through makeTcpConnection, which returns one shared
 * connection per host and port, and run each request as sendPacketBlock on a JobWorker thread.
 * connect() must come before transact(), and TearDown removes every registered connection so none
 * carries over into the next test. The last test talks to the pymodbus peer and is skipped when
 * that peer is not running.
 */
#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"
#include "TcpTestServer.h"
#include "support/Peers.h"
#include "ZelHost/ModbusTcpConnection.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelHostFolders.h"

namespace {

// Reads two holding registers from 0x0010; the reply has byte count 4 and the values 0x0010 and
// 0x0011, which is what both the test server and the pymodbus peer return.
const Bytes kReadTwo{0x03, 0x00, 0x10, 0x00, 0x02};
const Bytes kReadTwoReply{0x03, 0x04, 0x00, 0x10, 0x00, 0x11};

ByteCursor cursor(const Bytes& bytes)
{
    // The cursor borrows the vector's storage, so the vector must outlive it.
    return ByteCursor(bytes.data(), bytes.size());
}

PeerDescriptor tcpPeer(const std::string& host, int port)
{
    // TCP peers carry a port and speed 0; RTU peers carry the reverse.
    return PeerDescriptor{"TCP", host, port, 0};
}

// Calls ensureOpen until it succeeds or the real-time limit passes.
bool connects(win32::ModbusTcpConnection& backend, int limitMs = 3000)
{
    // ensureOpen is polled until it returns true or limitMs of real time has passed.
    return waitUntil([&] { return backend.ensureOpen(); }, limitMs);
}

TEST(TcpAddress, KeepsOnlyTheHost)
{
    struct Case
    {
        const char* entered;
        const char* stored;
    };
    const Case cases[] = {
        {" https://10.0.0.5//", "10.0.0.5"},
        {"http://plc.local/", "plc.local"},
        {"\t192.168.1.20 \r\n", "192.168.1.20"},
        {"HTTPS://10.0.0.5", "HTTPS://10.0.0.5"},
        {"//host", "host"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32::cleanHostAddress(c.entered), c.stored) << c.entered;
    // The constructor cleans the address too, so both the stored peer and the name use the bare
    // host.
    win32::ModbusTcpConnection backend(tcpPeer(" http://10.0.0.5/ ", 502));
    EXPECT_EQ(backend.peer().address, "10.0.0.5");
    EXPECT_EQ(backend.getName(), "10.0.0.5_502");
    // The TCP reply time-out does not grow with the byte count: 1 and 200 bytes both give 360.
    EXPECT_EQ(backend.replyTimeoutMs(1), 360);
    EXPECT_EQ(backend.replyTimeoutMs(200), 360);
}

TEST(TcpTransport, TheProbeDecidesTheStatusText)
{
    win32::ModbusTcpConnection loopback(tcpPeer("127.0.0.1", 502));
    // Before open the status reads offline; a successful open with a numeric address clears it.
    EXPECT_EQ(loopback.statusText(), L"Не в сети"); // not probed yet
    EXPECT_TRUE(loopback.open());
    EXPECT_EQ(loopback.statusText(), L"");

    win32::ModbusTcpConnection named(tcpPeer("localhost", 502));
    // With a host name, open still returns true, but the status stays offline and the socket keeps
    // error 10049.
    EXPECT_TRUE(named.open());
    EXPECT_EQ(named.statusText(), L"Не в сети");
    EXPECT_EQ(named.socket().lastError(), 10049);
}

TEST(TcpTransport, ExchangesFramesWithAServer)
{
    TcpTestServer server;
    ASSERT_TRUE(server.listening());
    win32::ModbusTcpConnection backend(tcpPeer("127.0.0.1", server.port()));
    ASSERT_TRUE(connects(backend));
    // The MBAP header gives transaction 7, protocol 0, and length 6, which covers unit 5 plus the
    // five PDU bytes of kReadTwo.
    Bytes request{0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x05, 0x03, 0x00, 0x10, 0x00, 0x02};
    ASSERT_TRUE(backend.send(cursor(request)));
    ASSERT_TRUE(waitUntil([&] { return backend.receive(0); }));
    ByteCursor frame = backend.nextFrame();
    Bytes got(frame.cur, frame.end);
    // The reply echoes transaction 7 and unit 5 with length 7: one unit byte plus six PDU bytes.
    EXPECT_EQ(got, (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0x05, 0x03, 0x04, 0x00, 0x10, 0x00, 0x11}));
    // Only one frame came in, so a second take is empty.
    EXPECT_TRUE(backend.nextFrame().empty());
}

TEST(TcpTransport, NameLookupTriesEveryAddress)
{
    // localhost can resolve to an IPv6 address first; connecting shows that the IPv4 address is
    // tried as well.
    TcpTestServer server; // IPv4 only
    win32::ModbusTcpConnection backend(tcpPeer("localhost", server.port()));
    EXPECT_TRUE(connects(backend));
}

TEST(TcpTransport, RetriesWhileNothingListens)
{
    TcpTestServer server;
    // The port of a stopped server, so connects to it are refused.
    int port = server.port();
    server.stop();
    win32::ModbusTcpConnection backend(tcpPeer("127.0.0.1", port));
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(backend.ensureOpen());
        EXPECT_FALSE(backend.socket().isConnected());
    }
    // The refusal may show up only on a later call, so ensureOpen is polled until lastError holds
    // it.
    ASSERT_TRUE(waitUntil([&] {
        backend.ensureOpen();
        return backend.socket().lastError() == win32::TcpSocket::kConnectRefused;
    }));
    EXPECT_EQ(backend.socket().errorText(), L"WSA Error 10000");
    EXPECT_FALSE(backend.send(cursor(kReadTwo)));

    // Restarting on the same port lets the same backend connect, and its error text clears.
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(connects(backend));
    EXPECT_EQ(backend.socket().errorText(), L"");
}

TEST(TcpTransport, NoticesThatThePeerClosed)
{
    TcpTestServer server;
    server.setCloseAfterReply(true);
    win32::ModbusTcpConnection backend(tcpPeer("127.0.0.1", server.port()));
    // The header gives length 2, covering unit 5 and function 7.
    Bytes request{0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x05, 0x07};
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(connects(backend));
        ASSERT_TRUE(backend.send(cursor(request)));
        ASSERT_TRUE(waitUntil([&] { return backend.receive(20); }));
        EXPECT_FALSE(backend.nextFrame().empty());
        // The server's close shows as a receive without bytes, and the socket
        // is let go so that the next ensureOpen connects again.
        ASSERT_TRUE(waitUntil([&] {
            // A receive that sees the close drops the socket; lastError then holds 10054.
            backend.receive(20);
            return !backend.socket().isConnected();
        }));
        EXPECT_EQ(backend.socket().lastError(), 10054);
    }
    // Two accepts show that the second round made a new connection.
    EXPECT_EQ(server.accepted(), 2);
}

TEST(TcpTransport, BlockingConnect)
{
    TcpTestServer server;
    win32::TcpSocket socket;
    // connect's result and isConnected agree at once, with no polling.
    EXPECT_TRUE(socket.connect("127.0.0.1", std::to_string(server.port())));
    EXPECT_TRUE(socket.isConnected());
    socket.close();
    server.stop();
    EXPECT_FALSE(socket.connect("127.0.0.1", std::to_string(server.port())));
    EXPECT_NE(socket.lastError(), 0);
}

// A real connection over the TCP transport.
class TcpConnection : public ::testing::Test
{
protected:
    void SetUp() override { setConnectionLogFolder(m_logs.narrow()); }
    void TearDown() override
    {
        // makeTcpConnection shares connections by host and port, so any left registered would be
        // handed to the next test.
        for (const auto& c : ZelConnection::all())
            ZelConnection::remove(c->id());
        setConnectionLogFolder("");
    }

    void connect(const std::string& host = "127.0.0.1")
    {
        m_connection = makeTcpConnection(host, m_server.port());
        ASSERT_TRUE(m_connection);
        // Idle polling is off, the worker is attached, and one endpoint is added whose second
        // argument matches unit 5, the unit transact addresses.
        m_connection->setIdlePollPeriodMs(0);
        m_connection->addWorker(m_jobs);
        m_connection->addEndpoint(std::make_shared<ZelEndpointBackend>(0, 5));
    }

    Bytes transact(std::int32_t timeoutMs = 0)
    {
        Bytes reply;
        // The request runs on the worker thread; reply stays empty if the job does not run or
        // nothing answers within timeoutMs.
        EXPECT_TRUE(m_jobs->run(*m_connection, [&](ZelConnection& c) { reply = c.sendPacketBlock(5, cursor(kReadTwo), timeoutMs); }));
        return reply;
    }

    TempFolder m_logs;
    TcpTestServer m_server;
    std::shared_ptr<JobWorker> m_jobs = std::make_shared<JobWorker>();
    std::shared_ptr<ZelConnection> m_connection;
};

TEST_F(TcpConnection, SameHostAndPortGiveTheSameConnection)
{
    connect();
    EXPECT_EQ(makeTcpConnection("127.0.0.1", m_server.port()), m_connection);
    EXPECT_EQ(m_connection->peer(), tcpPeer("127.0.0.1", m_server.port()));
    EXPECT_EQ(m_connection->mode(), ModbusMode::Tcp);
}

TEST_F(TcpConnection, Transacts)
{
    connect();
    EXPECT_EQ(transact(), kReadTwoReply);
    EXPECT_EQ(transact(), kReadTwoReply);
    // One accept for two transactions: the connection keeps its socket between requests.
    EXPECT_EQ(m_server.accepted(), 1);
}

TEST_F(TcpConnection, TakesSplitReplies)
{
    // The server sends each reply in pieces that the connection has to join.
    m_server.setSplitReplies(true);
    connect();
    EXPECT_EQ(transact(), kReadTwoReply);
}

TEST_F(TcpConnection, ReconnectsAfterThePeerClosed)
{
    m_server.setCloseAfterReply(true);
    connect();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(transact(), kReadTwoReply) << round;
        // The thread's pump sees the close and connects again.
        ASSERT_TRUE(waitUntil([&] { return m_server.accepted() >= round + 2; }, 60000)) << round;
    }
    EXPECT_GE(m_server.accepted(), 3);
}

TEST_F(TcpConnection, ComesBackWhenTheServerRestarts)
{
    connect();
    EXPECT_EQ(transact(), kReadTwoReply);
    m_server.stop();
    // With the server gone, the 50 ms request gets no reply.
    EXPECT_TRUE(transact(50).empty());
    ASSERT_TRUE(m_server.start());
    // Polled for up to 30 s because the reconnect happens on the connection's own schedule.
    EXPECT_TRUE(waitUntil([&] { return transact(100) == kReadTwoReply; }, 30000));
}

TEST_F(TcpConnection, RebuildsTheTransportAfterThirteenTimeOuts)
{
    m_server.setSilent(true);
    connect();
    for (int i = 0; i < 13; ++i)
        EXPECT_TRUE(transact(20).empty());
    m_server.setSilent(false);
    EXPECT_TRUE(waitUntil([&] { return transact(100) == kReadTwoReply; }, 30000));
    std::string log = readAllFiles(m_logs.path());
    // The log must record the recovery, and exactly two accepts show the transport was rebuilt on
    // a new socket.
    EXPECT_NE(log.find("Recovering connection 127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(m_server.accepted(), 2);
}

TEST(TcpConnectionToPymodbus, ReadsRegistersAndHearsRefusals)
{
    const int port = testpeers::tcpPort("pymodbus_tcp");
    if (port <= 0)
        GTEST_SKIP() << "the pymodbus_tcp peer is not running";
    auto connection = makeTcpConnection("127.0.0.1", port);
    ASSERT_TRUE(connection);
    auto jobs = std::make_shared<JobWorker>();
    connection->addWorker(jobs);
    connection->addEndpoint(std::make_shared<ZelEndpointBackend>(0, 1));
    Bytes reply, refusal;
    Bytes pastTheEnd{0x03, 0x03, 0xE7, 0x00, 0x02}; // registers 999 and 1000 of 1000
    // Both requests run in one job for unit 1, which matches the endpoint and the peer's unit.
    EXPECT_TRUE(jobs->run(*connection, [&](ZelConnection& c) {
        reply = c.sendPacketBlock(1, cursor(kReadTwo), 0);
        refusal = c.sendPacketBlock(1, cursor(pastTheEnd), 0);
    }));
    // Removed before the checks, since no fixture TearDown does it here.
    ZelConnection::remove(connection->id());
    EXPECT_EQ(reply, kReadTwoReply);
    // 83 02 is function 3 with the exception bit set, followed by exception code 2.
    EXPECT_EQ(refusal, (Bytes{0x83, 0x02}));
}

} // namespace

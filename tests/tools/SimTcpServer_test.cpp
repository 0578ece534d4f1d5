// The simulator's Modbus TCP server answers a real client on 127.0.0.1.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "SimTestFrames.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

// A blocking client socket with a receive time-out.
class TestClient
{
public:
    // Each client calls WSAStartup and its destructor calls WSACleanup, so the Winsock reference
    // count stays balanced while two clients are alive at once.
    explicit TestClient(std::uint16_t port)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        DWORD timeoutMs = 3000;
        // On Windows, SO_RCVTIMEO is given in milliseconds and bounds each recv, so a silent
        // server makes receive return short instead of blocking.
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        m_connected = connect(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TestClient()
    {
        closesocket(m_socket);
        WSACleanup();
    }

    bool connected() const { return m_connected; }
    bool send(const Bytes& bytes)
    {
        // Only a send that takes every byte in one call counts as success.
        return ::send(m_socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0)
               == static_cast<int>(bytes.size());
    }
    // Exactly n bytes, or fewer when the time-out passed first.
    Bytes receive(std::size_t n)
    {
        Bytes out(n);
        std::size_t got = 0;
        while (got < n) {
            const int r = recv(m_socket, reinterpret_cast<char*>(out.data() + got), static_cast<int>(n - got), 0);
            // 0 means the peer closed the connection, and a negative value means an error or the
            // time-out. Either way, the loop ends with what has arrived so far.
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return out;
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
    bool m_connected = false;
};

TEST(SimTcpServer, AnswersAHeaderReadWithTheRequestsTransactionId)
{
    auto bus = std::make_shared<SimBus>();
    bus->addDevice(DeviceFixture::spec());
    SimTcpServer server(bus);
    ASSERT_TRUE(server.start());
    ASSERT_NE(server.port(), 0);

    TestClient client(server.port());
    ASSERT_TRUE(client.connected());
    // The MBAP header is transaction 0x1234, protocol 0 and length 6 (the unit byte plus a 5-byte
    // PDU), followed by function 3 at 0x07D0 (2000) for 14 registers.
    const Bytes request = {0x12, 0x34, 0, 0, 0, 6, DeviceFixture::kAddress, 3, 0x07, 0xD0, 0x00, 0x0E};
    ASSERT_TRUE(client.send(request));

    // The reply length 31 is the unit byte, the function byte, the byte count and 28 data bytes.
    Bytes expected = {0x12, 0x34, 0, 0, 0, 31, DeviceFixture::kAddress};
    const Bytes pdu = readReplyPdu(DeviceFixture::blocks().at(2000));
    expected.insert(expected.end(), pdu.begin(), pdu.end());
    EXPECT_EQ(client.receive(expected.size()), expected);
    server.stop();
    // After stop, the server reports port 0.
    EXPECT_EQ(server.port(), 0);
}

TEST(SimTcpServer, DropsItsClientsOnDemandAndRestartsOnItsPort)
{
    auto bus = std::make_shared<SimBus>();
    bus->addDevice(DeviceFixture::spec());
    SimTcpServer server(bus);
    ASSERT_TRUE(server.start());
    const std::uint16_t port = server.port();
    // Function 7 carries no data; the answer adds one data byte, 0, which makes the length 3.
    const Bytes probe = {0, 1, 0, 0, 0, 2, DeviceFixture::kAddress, 7};
    const Bytes answer = {0, 1, 0, 0, 0, 3, DeviceFixture::kAddress, 7, 0};

    TestClient first(port);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(first.send(probe));
    EXPECT_EQ(first.receive(answer.size()), answer);
    server.disconnectClients();
    // An empty result means recv ended without delivering any byte.
    EXPECT_TRUE(first.receive(1).empty()) << "the server closed the connection";

    server.stop();
    // Starting again on the same port must succeed right after stop.
    ASSERT_TRUE(server.start(port));
    TestClient second(port);
    ASSERT_TRUE(second.connected());
    ASSERT_TRUE(second.send(probe));
    EXPECT_EQ(second.receive(answer.size()), answer);
}

} // namespace

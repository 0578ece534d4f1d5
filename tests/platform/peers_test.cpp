// The native peers of tools/peers are reachable from a program under wine:
// pymodbus on a loopback TCP port, and pymodbus RTU behind wine's COM7.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "support/Peers.h"

TEST(Peers, PymodbusTcpAcceptsConnection)
{
    // A port of zero or less means the peer reported none, and the test stops before Winsock
    // starts.
    int port = testpeers::tcpPort("pymodbus_tcp");
    ASSERT_GT(port, 0);
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only the connect result is checked; nothing is sent.
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    closesocket(s);
    WSACleanup();
}

TEST(Peers, PymodbusRtuAnswersOnComPort)
{
    std::string com = testpeers::readyText("pymodbus_rtu");
    ASSERT_EQ(com, "COM7");
    std::wstring path = L"\\\\.\\" + std::wstring(com.begin(), com.end());
    // Share mode 0, since a serial port allows one open handle at a time.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    ASSERT_TRUE(SetCommState(h, &dcb));
    COMMTIMEOUTS timeouts{};
    // With the interval and multiplier left at zero, each ReadFile gives up after 3000 ms in total
    // and returns what has arrived.
    timeouts.ReadTotalTimeoutConstant = 3000;
    ASSERT_TRUE(SetCommTimeouts(h, &timeouts));

    // Read holding register 5 of unit 1; the peer's pattern gives value 5.
    const unsigned char request[] = {0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0x94, 0x0B};
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, request, sizeof request, &n, nullptr));
    // A read-holding-registers reply for one register: unit, function, byte count 2, two value
    // bytes, two CRC bytes.
    unsigned char reply[7] = {};
    DWORD got = 0;
    while (got < sizeof reply) {
        ASSERT_TRUE(ReadFile(h, reply + got, sizeof reply - got, &n, nullptr));
        // A read that returns nothing has timed out, and the size check below then fails.
        if (n == 0)
            break;
        got += n;
    }
    ASSERT_EQ(got, sizeof reply);
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(reply[1], 0x03);
    EXPECT_EQ(reply[2], 0x02);
    // The value 5 arrives high byte first as 00 05. The CRC bytes are not checked.
    EXPECT_EQ(reply[3], 0x00);
    EXPECT_EQ(reply[4], 0x05);
    CloseHandle(h);
}

/*
 * Opens a test peer over TCP on the local loopback address or over a named serial port, both
 * behind the PeerLink interface of send and receive with a timeout. Each factory opens the link
 * and hands it back only when opening succeeds. Otherwise it returns null, and the half-open
 * link's destructor releases whatever was acquired. A receive returns 0 for a timeout, an error
 * and a closed peer alike.
 */
#include "ModbusPeerLink.h"

#include <winsock2.h>
#include <windows.h>

namespace modbustest {

namespace {

class TcpPeerLink : public PeerLink
{
public:
    // Each resource is released only if open got that far, so a failed open is also undone.
    ~TcpPeerLink() override
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        if (m_started)
            WSACleanup();
    }

    bool open(int port)
    {
        WSADATA wsa;
        // WSACleanup in the destructor is paired with this flag, so it runs only after a
        // successful startup.
        m_started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        if (!m_started)
            return false;
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (m_socket == INVALID_SOCKET)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    bool send(ByteCursor bytes) override
    {
        const int n = static_cast<int>(bytes.size());
        // Succeeds only if a single send call takes every byte.
        return ::send(m_socket, reinterpret_cast<const char*>(bytes.cur), n, 0) == n;
    }

    std::size_t receive(std::uint8_t* out, std::size_t max, int timeoutMs) override
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        // Splits the milliseconds into seconds and microseconds. For example, 1500 ms becomes 1 s
        // and 500000 us.
        timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // Winsock ignores the first argument. Anything but one ready socket, whether a timeout (0)
        // or an error, returns 0.
        if (select(0, &readable, nullptr, nullptr, &timeout) != 1)
            return 0;
        const int n = recv(m_socket, reinterpret_cast<char*>(out), static_cast<int>(max), 0);
        // A closed connection (0) and an error (negative) are reported as no data.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

private:
    bool m_started = false;
    SOCKET m_socket = INVALID_SOCKET;
};

class ComPeerLink : public PeerLink
{
public:
    ~ComPeerLink() override
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }

    bool open(const std::string& portName)
    {
        const std::wstring path = L"\\\\.\\" + std::wstring(portName.begin(), portName.end());
        m_handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            return false;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(m_handle, &dcb))
            return false;
        // 9600 baud, 8 data bits, no parity, 1 stop bit.
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        // Reads return at once with whatever the driver holds.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        // Purging drops bytes left in the driver from before the link was opened.
        return SetCommState(m_handle, &dcb) && SetCommTimeouts(m_handle, &timeouts)
            && PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }

    bool send(ByteCursor bytes) override
    {
        DWORD written = 0;
        return WriteFile(m_handle, bytes.cur, static_cast<DWORD>(bytes.size()), &written, nullptr)
            && written == bytes.size();
    }

    std::size_t receive(std::uint8_t* out, std::size_t max, int timeoutMs) override
    {
        // Because reads return at once, receive polls until the deadline and returns the first
        // non-empty read.
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
        do {
            DWORD n = 0;
            if (!ReadFile(m_handle, out, static_cast<DWORD>(max), &n, nullptr))
                return 0;
            if (n > 0)
                return n;
            // Sleeping 1 ms between polls stops the loop from spinning.
            Sleep(1);
        } while (GetTickCount64() < deadline);
        return 0;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

} // namespace

std::unique_ptr<PeerLink> openTcpPeer(int port)
{
    auto link = std::make_unique<TcpPeerLink>();
    // On failure the unique_ptr is dropped here, which closes the partly opened link.
    return link->open(port) ? std::move(link) : nullptr;
}

std::unique_ptr<PeerLink> openComPeer(const std::string& portName)
{
    auto link = std::make_unique<ComPeerLink>();
    return link->open(portName) ? std::move(link) : nullptr;
}

} // namespace modbustest

#include "SerialTestLine.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "ConnectionTestSupport.h"
#include "support/Peers.h"

namespace serialtest {

namespace {

std::string peerFile(const char* name)
{
    // Without ZEL_PEER_DIR the path is empty. The file then cannot be opened, and switchLine
    // returns false.
    const char* dir = std::getenv("ZEL_PEER_DIR");
    return dir ? std::string(dir) + "\\" + name : std::string();
}

std::string firstLine(const std::string& path)
{
    // A missing or empty file gives an empty string.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

std::string programEnd(const char* peer)
{
    return testpeers::readyText(peer);
}

LineEnd::LineEnd(const std::string& port)
{
    const std::wstring name = L"\\\\.\\" + std::wstring(port.begin(), port.end());
    // Share mode 0 opens the port exclusively. On failure the handle stays INVALID_HANDLE_VALUE,
    // which isOpen tests for.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    COMMTIMEOUTS timeouts{};
    // A ReadIntervalTimeout of MAXDWORD with zero total read time-outs makes ReadFile return at
    // once with whatever is buffered. Writes give up after 1000 ms.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (h != INVALID_HANDLE_VALUE)
        SetCommTimeouts(h, &timeouts);
    m_handle = h;
}

LineEnd::~LineEnd()
{
    if (isOpen())
        CloseHandle(static_cast<HANDLE>(m_handle));
}

bool LineEnd::isOpen() const
{
    return static_cast<HANDLE>(m_handle) != INVALID_HANDLE_VALUE;
}

bool LineEnd::write(const Bytes& bytes)
{
    DWORD n = 0;
    return WriteFile(static_cast<HANDLE>(m_handle), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)
        && n == bytes.size();
}

Bytes LineEnd::read(std::size_t count, int ms)
{
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Polls every 2 ms until count bytes arrive or ms run out. Each read takes up to 512 bytes, so
    // the result can be shorter or longer than count.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::uint8_t buffer[512];
        DWORD n = 0;
        if (ReadFile(static_cast<HANDLE>(m_handle), buffer, sizeof buffer, &n, nullptr) && n > 0)
            got.insert(got.end(), buffer, buffer + n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

bool LineEnd::setHostileSettings()
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(static_cast<HANDLE>(m_handle), &dcb))
        return false;
    // Turns on XON/XOFF, CTS/DSR and RTS flow control, NUL stripping, error-character replacement
    // and abort-on-error, so that a port open afterwards must reset each of them to carry raw
    // bytes.
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fNull = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.fAbortOnError = TRUE;
    return SetCommState(static_cast<HANDLE>(m_handle), &dcb) != FALSE;
}

std::vector<bool> LineEnd::lineFlags() const
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The result is ignored: on failure the zeroed DCB reports every flag as false.
    GetCommState(static_cast<HANDLE>(m_handle), &dcb);
    // The order matters to callers comparing vectors: fBinary comes first, then the eight settings
    // turned on by setHostileSettings.
    return {dcb.fBinary != 0,      dcb.fOutX != 0, dcb.fInX != 0,          dcb.fOutxCtsFlow != 0,
            dcb.fOutxDsrFlow != 0, dcb.fRtsControl == RTS_CONTROL_HANDSHAKE, dcb.fNull != 0,
            dcb.fErrorChar != 0,   dcb.fAbortOnError != 0};
}

bool switchLine(const char* state)
{
    {
        // The file is closed at the end of this block, before the wait, so the peer reads a
        // complete line.
        std::ofstream out(peerFile("serial_switch.switch"), std::ios::trunc);
        out << state << "\n";
        if (!out)
            return false;
    }
    // Done only when the first line of the peer's state file equals the requested state; waitUntil
    // is given 5000 as its limit.
    return waitUntil([&] { return firstLine(peerFile("serial_switch.state")) == state; }, 5000);
}

} // namespace serialtest

#include "ZelHost/SerialPort.h"

#include <windows.h>

#include <algorithm>

namespace win32 {

namespace {

const std::wstring kDevicePrefix = L"\\\\.\\";

// A write gives up after this much time plus the time its bytes take on the
// line. Without flow control a healthy port never gets near it; it only
// stops a dead driver from holding the connection thread.
constexpr DWORD kWriteTimeoutConstantMs = 500;

// Milliseconds per byte on the line, rounded up: 12 bit times (start, 8
// data, stop and some slack).
DWORD writeMsPerByte(std::int32_t baud)
{
    const DWORD rate = baud > 0 ? static_cast<DWORD>(baud) : 1;
    return (12000 + rate - 1) / rate;
}

HANDLE toHandle(void* handle)
{
    return static_cast<HANDLE>(handle);
}

// Binary 8N1 with DTR on, and nothing that would touch the bytes or hold a
// write: no software flow control, no CTS/DSR handshake, no NUL stripping,
// no error character, no abort on error. RTS stays as the driver has it
// unless it is a handshake (RS-485 adapters may toggle it for direction).
void setLineSettings(DCB& dcb, std::int32_t baud)
{
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

// Reads return at once with what the driver holds; writes are bounded.
bool setTimeouts(HANDLE port, std::int32_t baud)
{
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(port, &timeouts))
        return false;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = writeMsPerByte(baud);
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
    return SetCommTimeouts(port, &timeouts) != FALSE;
}

} // namespace

SerialPort::~SerialPort()
{
    close();
}

std::wstring SerialPort::deviceName(const std::wstring& portName)
{
    if (portName.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0)
        return portName;
    return kDevicePrefix + portName;
}

bool SerialPort::open(const std::wstring& portName, std::int32_t baud)
{
    close();
    HANDLE port = CreateFileW(deviceName(portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        m_lastError = GetLastError();
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool configured = setTimeouts(port, baud) && GetCommState(port, &dcb);
    if (configured) {
        setLineSettings(dcb, baud);
        configured = SetCommState(port, &dcb) != FALSE;
    }
    if (!configured) {
        CloseHandle(port);
        m_lastError = 0;
        return false;
    }
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_handle = port;
    return true;
}

void SerialPort::close()
{
    if (HANDLE port = toHandle(m_handle.exchange(nullptr))) {
        FlushFileBuffers(port);
        CloseHandle(port);
    }
    m_lastError = 0;
}

void SerialPort::closeAfterFailure()
{
    if (HANDLE port = toHandle(m_handle.exchange(nullptr))) {
        // The driver may be gone: drop what it holds rather than wait for it.
        PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
        CloseHandle(port);
    }
    m_lastError = kErrorFileNotFound;
}

std::size_t SerialPort::read(std::uint8_t* buffer, std::size_t n)
{
    HANDLE port = toHandle(m_handle.load());
    if (!port)
        return 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port, &errors, &status)) {
        closeAfterFailure();
        return 0;
    }
    m_lastError = errors;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, n));
    if (wanted == 0)
        return 0;
    DWORD got = 0;
    if (!ReadFile(port, buffer, wanted, &got, nullptr)) {
        closeAfterFailure();
        return 0;
    }
    return got;
}

bool SerialPort::write(const std::uint8_t* bytes, std::size_t n)
{
    HANDLE port = toHandle(m_handle.load());
    if (!port)
        return false;
    DWORD written = 0;
    // A write that timed out (fewer bytes written) failed as much as one the
    // driver refused: the frame did not go out whole.
    if (!WriteFile(port, bytes, static_cast<DWORD>(n), &written, nullptr) || written != n) {
        closeAfterFailure();
        return false;
    }
    FlushFileBuffers(port);
    return true;
}

} // namespace win32

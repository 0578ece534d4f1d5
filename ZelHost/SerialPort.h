#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace win32 {

// A minimal Win32 serial port for Modbus RTU, and the owner of its handle.
// Frames cross the line untouched (binary 8N1, no flow control, no character
// replacement); reads return at once with what the driver holds, and writes
// give up after a bounded time, so no call can hold its thread for long.
//
// A read, write or status query that fails closes the port: the handle of an
// unplugged USB adapter never recovers, only a new open finds the adapter
// again.
//
// One thread uses the port; isOpen and lastError may be read from any thread.
class SerialPort
{
public:
    // GetLastError codes of a failed open that the status text tells apart.
    static constexpr std::uint32_t kErrorFileNotFound = 2; // no such port: the adapter is gone
    static constexpr std::uint32_t kErrorAccessDenied = 5; // another program holds the port

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the port ("COM3", or a name already in device form "\\.\COM3")
    // at the baud rate, 8 data bits, no parity, one stop bit, DTR on. A
    // failed open leaves the port closed with the reason in lastError.
    bool open(const std::wstring& portName, std::int32_t baud);
    // Flushes and closes the port when it is open; lastError becomes 0.
    void close();
    // What the driver holds, at most n bytes; the count read. 0 when nothing
    // is waiting, or when the port failed (it is closed then).
    std::size_t read(std::uint8_t* buffer, std::size_t n);
    // Writes all bytes and waits until they left; false when the port is
    // closed or failed (it is closed then).
    bool write(const std::uint8_t* bytes, std::size_t n);

    bool isOpen() const { return m_handle.load() != nullptr; }
    // The GetLastError value of a failed open; kErrorFileNotFound after a
    // failure closed the port; else the line error flags of the last status
    // query; 0 after close.
    std::uint32_t lastError() const { return m_lastError.load(); }

    // The device-namespace form of a port name: "COM12" gives "\\.\COM12",
    // a name already in that form stays as it is.
    static std::wstring deviceName(const std::wstring& portName);

private:
    void closeAfterFailure();

    std::atomic<void*> m_handle{nullptr}; // the port's HANDLE; null while closed
    std::atomic<std::uint32_t> m_lastError{0};
};

} // namespace win32

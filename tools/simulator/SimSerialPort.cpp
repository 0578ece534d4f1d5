/*
 * Serves the simulated bus over a Windows serial port on a worker thread that start launches and
 * stop joins. On each pass the thread reads what the driver holds and feeds it to the device
 * console and to an RTU frame buffer. It hands every whole frame to the bus, advances simulated
 * time, and writes the reply pieces that are due plus any console output. Then it sleeps briefly.
 * The request buffer and the pending replies are touched only by that thread while it runs.
 */
#include "tools/simulator/SimSerialPort.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <thread>

#include "ZelHost/RxBuffer.h"

namespace {

constexpr int kPollMs = 2;

bool writeAll(HANDLE port, const void* bytes, std::size_t n)
{
    DWORD written = 0;
    return WriteFile(port, bytes, static_cast<DWORD>(n), &written, nullptr) && written == n;
}

} // namespace

struct SimSerialPort::Impl
{
    explicit Impl(std::shared_ptr<SimBus> b) : bus(std::move(b)) {}

    void run();
    void readLine();
    void writeDue();

    std::shared_ptr<SimBus> bus;
    HANDLE port = INVALID_HANDLE_VALUE;
    std::atomic<bool> stopping{false};
    RxBuffer requests;
    std::deque<SimReplyPiece> pending;
    std::thread thread;
};

SimSerialPort::SimSerialPort(std::shared_ptr<SimBus> bus) : m_impl(std::make_unique<Impl>(std::move(bus))) {}

SimSerialPort::~SimSerialPort()
{
    stop();
}

bool SimSerialPort::start(const std::wstring& portName, int baud)
{
    // Any earlier thread is joined and its port closed first, so start may be called on a port
    // that is already running.
    stop();
    const std::wstring prefix = L"\\\\.\\";
    const std::wstring name = portName.compare(0, prefix.size(), prefix) == 0 ? portName : prefix + portName;
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Reads return at once with what the driver holds.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!SetCommTimeouts(h, &timeouts) || !GetCommState(h, &dcb)) {
        CloseHandle(h);
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(h, &dcb)) {
        CloseHandle(h);
        return false;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_impl->port = h;
    m_impl->requests.clear();
    m_impl->pending.clear();
    m_impl->stopping = false;
    // The thread holds the raw Impl pointer, which stays valid because the destructor calls stop,
    // and stop joins the thread first.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
    return true;
}

void SimSerialPort::stop()
{
    // With no running thread there is nothing to close, so a second stop does nothing.
    if (!m_impl->thread.joinable())
        return;
    m_impl->stopping = true;
    m_impl->thread.join();
    CloseHandle(m_impl->port);
    m_impl->port = INVALID_HANDLE_VALUE;
}

void SimSerialPort::Impl::run()
{
    while (!stopping) {
        readLine();
        bus->advance();
        writeDue();
        const std::string console = bus->takeConsoleOutput();
        if (!console.empty())
            writeAll(port, console.data(), console.size());
        Sleep(kPollMs);
    }
}

// Everything on the line goes to the console of a device waiting for a
// command, and to the Modbus receiver.
void SimSerialPort::Impl::readLine()
{
    std::uint8_t buffer[kRxBufferSize];
    DWORD n = 0;
    // The loop runs until a read fails or yields nothing, so one pass takes everything the driver
    // holds.
    for (;;) {
        requests.compact(); // read no more than the receiver can hold
        if (!ReadFile(port, buffer, static_cast<DWORD>(kRxBufferSize - requests.length()), &n, nullptr) || n == 0)
            break;
        bus->consoleInput({buffer, n});
        requests.append(buffer, n);
        // One read may complete several frames, and each one is answered before the next read.
        for (ByteCursor frame = requests.takeRtuFrame(false); !frame.empty(); frame = requests.takeRtuFrame(false)) {
            for (SimReplyPiece& piece : bus->handleFrame(ModbusMode::Rtu, {frame.cur, frame.size()}))
                pending.push_back(std::move(piece));
        }
    }
}

void SimSerialPort::Impl::writeDue()
{
    for (const SimReplyPiece& piece : takeDuePieces(pending, bus->now()))
        writeAll(port, piece.bytes.data(), piece.bytes.size());
}

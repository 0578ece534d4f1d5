#include "ZelHost/ModbusWndConnection.h"

#include <windows.h>

#include "qv4/core/Stopwatch.h"

namespace win32 {

namespace {

// The emulator's messages. WM_EMU_WRITE_BYTE carries one byte to the device
// in lParam; WM_EMU_READ_BYTE returns 0x100 | the next byte from the device.
constexpr UINT WM_EMU_WRITE_BYTE = WM_APP + 0x51;
constexpr UINT WM_EMU_READ_BYTE = WM_APP + 0x52;
constexpr LRESULT kByteFlag = 0x100;
constexpr LRESULT kLastByteReply = 0x1FF;

HWND toWindow(void* window)
{
    return static_cast<HWND>(window);
}

} // namespace

ModbusWndConnection::ModbusWndConnection(const PeerDescriptor& peer)
{
    setPeer(peer);
}

std::string ModbusWndConnection::getName() const
{
    return "emulator";
}

bool ModbusWndConnection::open()
{
    HWND window = FindWindowW(kWindowClass, nullptr);
    m_window = window;
    if (!IsWindow(window))
        return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    setPeerAddress("PID=" + std::to_string(processId));
    return true;
}

// A closed emulator is looked for again on every call, so a restarted one is
// picked up.
bool ModbusWndConnection::ensureOpen()
{
    return IsWindow(toWindow(m_window)) ? true : open();
}

void ModbusWndConnection::close()
{
    m_window = nullptr;
}

int ModbusWndConnection::replyTimeoutMs(int byteCount) const
{
    return 10 * byteCount + 250;
}

bool ModbusWndConnection::send(ByteCursor frame)
{
    for (const std::uint8_t* b = frame.cur; b != frame.end; ++b) {
        if (!PostMessageW(toWindow(m_window), WM_EMU_WRITE_BYTE, 0, *b))
            return false;
    }
    return true;
}

bool ModbusWndConnection::receive(int timeoutMs)
{
    if (timeoutMs == 0)
        timeoutMs = kDefaultReceiveMs;
    qv4::Stopwatch watch;
    watch.start();
    int received = 0;
    while (watch.elapsedMs() < timeoutMs) {
        HWND window = toWindow(m_window);
        if (!IsWindow(window)) {
            m_rxBuffer.clear();
            return false;
        }
        // A hung emulator must not hang the connection thread: the request
        // gives up after a short time and counts as no byte.
        DWORD_PTR reply = 0;
        if (!SendMessageTimeoutW(window, WM_EMU_READ_BYTE, 0, 0, SMTO_ABORTIFHUNG, kReadByteTimeoutMs, &reply))
            break;
        const LRESULT value = static_cast<LRESULT>(reply);
        if (value < kByteFlag || value > kLastByteReply)
            break;
        m_rxBuffer.push(static_cast<std::uint8_t>(value & 0xFF));
        if (++received >= kReceiveBurstBytes)
            return true;
    }
    return received > 0;
}

ByteCursor ModbusWndConnection::nextFrame()
{
    return m_rxBuffer.takeRtuFrame(true);
}

} // namespace win32

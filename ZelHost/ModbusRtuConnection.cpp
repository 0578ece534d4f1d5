#include "ZelHost/ModbusRtuConnection.h"

#include <algorithm>

#include "ZelHost/ModbusLimits.h"

namespace win32 {

namespace {

// Each byte of the name as one character, as the port names are ASCII.
std::wstring widened(const std::string& text)
{
    std::wstring wide;
    for (char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

// The reply size for which a receive call without a time-out of its own
// waits.
constexpr int kDefaultReceiveBytes = 40;

} // namespace

ModbusRtuConnection::ModbusRtuConnection(const PeerDescriptor& peer)
{
    setPeer(peer);
}

ModbusRtuConnection::~ModbusRtuConnection()
{
    m_port.close();
}

std::string ModbusRtuConnection::getName() const
{
    PeerDescriptor p = peer();
    return p.address + "_" + std::to_string(p.speed);
}

bool ModbusRtuConnection::open()
{
    PeerDescriptor p = peer();
    m_port.open(widened(p.address), p.speed);
    return true;
}

// The first attempt comes one period after the port was found closed. The
// timer's start advances by whole periods, so attempts keep to once per
// period on average even when the caller comes late.
bool ModbusRtuConnection::ensureOpen()
{
    if (m_port.isOpen()) {
        m_reopenTimer.stop();
        return true;
    }
    if (!m_reopenTimer.isRunning())
        m_reopenTimer.start();
    if (!m_reopenTimer.periodElapsed(kReopenPeriodMs))
        return false;
    open();
    if (!m_port.isOpen())
        return false;
    m_reopenTimer.stop();
    return true;
}

void ModbusRtuConnection::close()
{
    m_port.close();
}

// 12 bit times per byte of the reply plus 8 bytes of slack, and the device's
// reaction time.
int ModbusRtuConnection::replyTimeoutMs(int byteCount) const
{
    return replyTimeoutAt(byteCount, static_cast<unsigned>(peer().speed));
}

int ModbusRtuConnection::replyTimeoutAt(int byteCount, unsigned speed)
{
    if (speed == 0)
        return static_cast<int>(kReplyReactionMs);
    const unsigned ms = (static_cast<unsigned>(byteCount) + 8) * 12000 / speed + kReplyReactionMs;
    return static_cast<int>(std::min(ms, kMaxReplyTimeoutMs));
}

std::wstring ModbusRtuConnection::statusText() const
{
    if (m_port.isOpen())
        return std::wstring();
    switch (m_port.lastError()) {
    case SerialPort::kErrorAccessDenied: return L"Порт занят";
    case SerialPort::kErrorFileNotFound: return L"Отключено";
    default: return std::wstring();
    }
}

bool ModbusRtuConnection::send(ByteCursor frame)
{
    return m_port.write(frame.cur, frame.size());
}

bool ModbusRtuConnection::receive(int timeoutMs)
{
    if (timeoutMs == 0)
        timeoutMs = replyTimeoutMs(kDefaultReceiveBytes);
    qv4::Stopwatch watch;
    watch.start();
    int received = 0;
    while (watch.elapsedMs() < timeoutMs && received < kReceiveBurstBytes) {
        // Read no more than the buffer can still take, so nothing is dropped.
        m_rxBuffer.compact();
        std::uint8_t block[kRxBufferSize];
        const std::size_t n = m_port.read(block, kRxBufferSize - m_rxBuffer.length());
        if (n == 0)
            break;
        m_rxBuffer.append(block, n);
        received += static_cast<int>(n);
    }
    return received > 0;
}

ByteCursor ModbusRtuConnection::nextFrame()
{
    return m_rxBuffer.takeRtuFrame(true);
}

} // namespace win32

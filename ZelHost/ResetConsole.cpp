#include "ZelHost/ResetConsole.h"

#include <thread>

#include "qv4/core/Stopwatch.h"

namespace {

constexpr std::string_view kWaitInputMarker = "[[WAIT INPUT]]";
constexpr std::string_view kRunMarker = "[[RUN]]";
constexpr std::size_t kReadBytes = 80;
constexpr std::int32_t kPassPauseMs = 10;
// A port still held by the restarting transport, or missing, is tried again
// after this long.
constexpr std::int32_t kOpenRetryMs = 100;

std::wstring widened(const std::string& text)
{
    std::wstring wide;
    for (char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

} // namespace

ResetConsole::ResetConsole(const PeerDescriptor& peer, StopFn stopRequested)
    : m_peer(peer), m_stopRequested(std::move(stopRequested))
{
}

bool ResetConsole::listen(bool watchInput, const ProgressFn& progress)
{
    const bool serial = m_peer.type == "RTU";
    qv4::Stopwatch window;
    window.start();
    while (window.elapsedMs() < kListenMs) {
        if (m_stopRequested())
            return false;
        progress(window.elapsedMs());
        if (serial) {
            if (!readConsole()) {
                if (!pause(kOpenRetryMs))
                    return false;
                continue;
            }
            findMarkers(watchInput);
            if (m_state == State::Running || (watchInput && m_state == State::AwaitingInput))
                return true;
        }
        if (!pause(kPassPauseMs))
            return false;
    }
    return true;
}

// False when the port cannot be opened.
bool ResetConsole::readConsole()
{
    if (!m_port.isOpen() && !m_port.open(widened(m_peer.address), m_peer.speed))
        return false;
    std::uint8_t buffer[kReadBytes];
    const std::size_t n = m_port.read(buffer, sizeof buffer);
    m_text.append(reinterpret_cast<const char*>(buffer), n);
    return true;
}

// The whole text is searched each time, so that markers split over two
// reads are found; zero bytes on the line hide nothing behind them.
void ResetConsole::findMarkers(bool watchInput)
{
    if (watchInput && m_text.find(kWaitInputMarker) != std::string::npos)
        m_state = State::AwaitingInput;
    else if (m_text.find(kRunMarker) != std::string::npos)
        m_state = State::Running;
}

void ResetConsole::sendCommand(std::string_view command)
{
    std::string line(command);
    line += '\n';
    m_port.write(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    m_text += '\n';
}

void ResetConsole::close()
{
    m_port.close();
}

// The connection's waits poll and yield; a stop ends them at once.
bool ResetConsole::pause(std::int32_t ms)
{
    qv4::Stopwatch waited;
    waited.start();
    while (waited.elapsedMs() < ms) {
        if (m_stopRequested())
            return false;
        std::this_thread::yield();
    }
    return true;
}

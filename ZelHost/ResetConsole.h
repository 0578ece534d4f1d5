#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ZelHost/PeerDescriptor.h"
#include "ZelHost/SerialPort.h"

// The console a device prints on its serial line while it restarts: it
// announces "[[WAIT INPUT]]" while it waits for a console command and
// "[[RUN]]" once it runs again. The console is read through a port of its
// own, while the connection's transport is closed; on a peer that is not a
// serial line there is nothing to read, and listening only lets the time
// pass.
class ResetConsole
{
public:
    enum class State
    {
        Silent,        // no marker seen
        AwaitingInput, // "[[WAIT INPUT]]"
        Running,       // "[[RUN]]"
    };

    // How long one listening window lasts.
    static constexpr std::int32_t kListenMs = 8000;

    // Called with the milliseconds since the window began, on every pass.
    using ProgressFn = std::function<void(std::int32_t elapsedMs)>;
    // True once the connection is asked to stop.
    using StopFn = std::function<bool()>;

    ResetConsole(const PeerDescriptor& peer, StopFn stopRequested);

    // Listens for up to kListenMs for "[[WAIT INPUT]]" (when watchInput) or
    // "[[RUN]]", whichever comes first, searching all the text read so far.
    // False when the connection was asked to stop meanwhile.
    bool listen(bool watchInput, const ProgressFn& progress);
    // Types the command and a line end on the console; the line end is also
    // added to the text.
    void sendCommand(std::string_view command);
    void close();

    State state() const { return m_state; }
    // Everything read from the console, as it came (zero bytes included).
    const std::string& text() const { return m_text; }

private:
    bool readConsole();
    void findMarkers(bool watchInput);
    // Waits ms on the connection's clock; false when asked to stop.
    bool pause(std::int32_t ms);

    PeerDescriptor m_peer;
    StopFn m_stopRequested;
    win32::SerialPort m_port;
    std::string m_text;
    State m_state = State::Silent;
};

#pragma once
// The orderly end of the program: the connections' work ended as the window
// closes, and the connections stopped after the message loop returned.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qv4/core/Stopwatch.h"

class ZelConnection;

// As the window closes: every connection ends the device work under way (a
// request that went out is answered or times out, and a device whose answer
// was lost is looked for and followed where it answers; a restart is no
// longer listened for) and then runs nothing more, keeping its peer and its
// devices for the configuration saved then. The window goes on answering
// meanwhile: it asks isOver() on its ticks.
class ConnectionsHold
{
public:
    // Asks every connection to hold; limitMs bounds the wait.
    void begin(std::uint32_t limitMs);
    bool isBegun() const { return m_since.isRunning(); }
    // True once every connection asked is held or stopped, or the limit
    // passed; the connections still working then are logged and left.
    bool isOver();
    // The connections asked to hold.
    const std::vector<std::shared_ptr<ZelConnection>>& connections() const { return m_connections; }

private:
    std::vector<std::shared_ptr<ZelConnection>> m_connections;
    qv4::Stopwatch m_since;
    std::uint32_t m_limitMs = 0;
};

// Asks every connection to stop, then stops and joins them one by one, so
// that no thread waits for another's join before being told to end.
void stopAllConnections();

// The dated exit line of the application log, followed by an empty line.
void logApplicationExit(int exitCode);

// Shared by the start-up tests: a real-time wait, a worker that records the
// commands its connection runs, and the application log in a scratch file.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionWorker.h"

inline bool waitFor(const std::function<bool()>& condition, int limitMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class CommandRecorder : public ZelConnectionWorker
{
public:
    void onCommand(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(text);
    }
    bool saw(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& command : m_commands)
            if (command == text)
                return true;
        return false;
    }
    bool sawPrefix(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& command : m_commands)
            if (command.starts_with(prefix))
                return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
};

// The Modbus addresses of the connection's devices, in list order.
inline std::vector<int> deviceAddresses(const ZelConnection& connection)
{
    std::vector<int> addresses;
    for (const std::int32_t id : connection.endpointIds())
        addresses.push_back(connection.addressOfEndpoint(id));
    return addresses;
}

// Stops and drops every connection, as the end of each test must.
inline void removeAllConnections()
{
    // All are told first, so that none waits for the others' ends.
    for (const auto& connection : ZelConnection::all())
        connection->requestStop();
    for (const auto& connection : ZelConnection::all())
        ZelConnection::remove(connection->id());
}

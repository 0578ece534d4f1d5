// A connection's device events, popped as the user interface pops them and
// kept in order for the test to look at.
#pragma once

#include <string>
#include <vector>

#include "ConnectionTestSupport.h"
#include "ZelHost/ZelConnection.h"

class DeviceEventLog
{
public:
    explicit DeviceEventLog(ZelConnection& connection) : m_connection(connection) {}

    // Pops events until this one arrives; false when it did not within the
    // real-time limit.
    bool waitFor(const std::string& event, int limitMs = 10000)
    {
        return waitUntil(
            [&] {
                popAll();
                for (const std::string& e : m_events) {
                    if (e == event)
                        return true;
                }
                return false;
            },
            limitMs);
    }

    // Every event popped so far that begins with the prefix, in order.
    std::vector<std::string> withPrefix(const std::string& prefix)
    {
        popAll();
        std::vector<std::string> found;
        for (const std::string& e : m_events) {
            if (e.starts_with(prefix))
                found.push_back(e);
        }
        return found;
    }

private:
    void popAll()
    {
        for (std::string e = m_connection.popEvent(); !e.empty(); e = m_connection.popEvent())
            m_events.push_back(e);
    }

    ZelConnection& m_connection;
    std::vector<std::string> m_events;
};

#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ZelHost/ByteCursor.h"
#include "qv4/core/Stopwatch.h"

class ZelConnection;

// A small periodic job that runs on its connection's thread with the
// connection's mutex held, and sees the connection's traffic. It holds its
// connection only weakly, so it never keeps it alive. Every callback runs
// with the connection's mutex held and must not block.
class ZelConnectionWorker
{
public:
    static constexpr std::int32_t kDefaultPeriodMs = 10;

    ZelConnectionWorker();
    virtual ~ZelConnectionWorker() = default;

    // The worker that answers to tag, or null.
    virtual ZelConnectionWorker* query(const std::string& tag);
    virtual void attach(const std::shared_ptr<ZelConnection>& connection);
    virtual void onEndpointAdded(std::uint8_t address, std::int32_t endpointId);
    virtual void tick();
    virtual void onEndpointRemoved(std::uint8_t address, std::int32_t endpointId);
    virtual void onReply(std::uint8_t address, ByteCursor reply);
    // Every command, before it is interpreted.
    virtual void onCommand(const std::string& text);
    // A command that no command word matched; true when the worker took it.
    virtual bool handleCommand(const std::string& text);
    virtual void onEvent(const std::string& text);
    // Forgets the connection when it is this one.
    virtual void detach(const std::shared_ptr<ZelConnection>& connection);

    // Period of tick, in ms; restarts the timer.
    void setPeriod(std::int32_t ms);
    std::int32_t periodMs() const { return m_periodMs; }
    // True when the period has passed; the timer then advances by exactly
    // one period. Called by the connection's thread, under its mutex.
    bool periodElapsed() { return m_timer.periodElapsed(m_periodMs); }

    // Empty once the connection is gone.
    std::shared_ptr<ZelConnection> connection() const;
    // The connection's mutex; null once the connection is gone.
    std::recursive_mutex* connectionMutex() const;

protected:
    std::weak_ptr<ZelConnection> m_connection;
    qv4::Stopwatch m_timer;
    std::int32_t m_periodMs = kDefaultPeriodMs;
};

/*
 * Gives connection workers default callbacks that do nothing, a weak link to their connection and
 * a period timer, which the connection's thread checks under its mutex through periodElapsed.
 */
#include "ZelHost/ZelConnectionWorker.h"

#include "ZelHost/ZelConnection.h"

ZelConnectionWorker::ZelConnectionWorker()
{
    // The timer runs from construction, so the first period counts from creation until setPeriod
    // restarts it.
    m_timer.start();
}

ZelConnectionWorker* ZelConnectionWorker::query(const std::string&)
{
    return nullptr;
}

void ZelConnectionWorker::attach(const std::shared_ptr<ZelConnection>& connection)
{
    m_connection = connection;
}

void ZelConnectionWorker::onEndpointAdded(std::uint8_t, std::int32_t) {}

void ZelConnectionWorker::tick() {}

void ZelConnectionWorker::onEndpointRemoved(std::uint8_t, std::int32_t) {}

void ZelConnectionWorker::onReply(std::uint8_t, ByteCursor) {}

void ZelConnectionWorker::onCommand(const std::string&) {}

bool ZelConnectionWorker::handleCommand(const std::string&)
{
    return false;
}

void ZelConnectionWorker::onEvent(const std::string&) {}

void ZelConnectionWorker::detach(const std::shared_ptr<ZelConnection>& connection)
{
    // A worker that was attached to a different connection in the meantime keeps that one.
    if (m_connection.lock() == connection)
        m_connection.reset();
}

void ZelConnectionWorker::setPeriod(std::int32_t ms)
{
    // The connection's mutex is taken only while a connection still exists, so a period change
    // cannot interleave with periodElapsed on the thread; being recursive, it can also be taken
    // from a callback that already holds it.
    std::recursive_mutex* mutex = connectionMutex();
    std::unique_lock<std::recursive_mutex> lock;
    if (mutex != nullptr)
        lock = std::unique_lock<std::recursive_mutex>(*mutex);
    m_periodMs = ms;
    m_timer.start();
}

std::shared_ptr<ZelConnection> ZelConnectionWorker::connection() const
{
    return m_connection.lock();
}

std::recursive_mutex* ZelConnectionWorker::connectionMutex() const
{
    std::shared_ptr<ZelConnection> c = m_connection.lock();
    return c ? &c->mutex() : nullptr;
}

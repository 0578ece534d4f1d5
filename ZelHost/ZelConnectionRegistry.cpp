/*
 * Keeps one process-wide list of connections, in creation order, and a map from endpoint id to its
 * owning connection, both behind a single mutex held only for short copies or edits. create opens
 * the backend, then returns any created or running connection with the same peer in place of the
 * new one. Otherwise it registers the new connection, starts its thread and calls the created
 * handler outside the lock. remove joins the connection's thread before it drops the connection
 * and its endpoint entries.
 */
#include "ZelHost/ZelConnectionRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Registry
{
    // Leaf lock: nothing else is taken while it is held.
    std::mutex mutex;
    std::vector<std::shared_ptr<ZelConnection>> connections; // in creation order
    std::map<std::int32_t, std::weak_ptr<ZelConnection>> endpointIndex;
    ZelConnection::ConnectionCreatedHandler connectionCreated;
    ZelConnection::EndpointCreatedHandler endpointCreated;

    // Connections still running at exit are stopped while the registry is
    // intact, since their threads may still reach it.
    ~Registry()
    {
        std::vector<std::shared_ptr<ZelConnection>> left;
        {
            std::lock_guard<std::mutex> lock(mutex);
            left = connections;
        }
        // Every connection is asked to stop before any is waited for, so their threads wind down
        // together rather than one after another.
        for (const auto& c : left)
            c->requestStop();
        for (const auto& c : left)
            c->stop();
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// fetch_add returns the old value, so the first connection gets 1 and the next 2; ids only grow
// and are never reused.
std::atomic<std::int32_t> g_nextConnectionId{1};
std::atomic<std::int32_t> g_nextEndpointId{1};
thread_local ZelConnection* t_threadConnection = nullptr;

} // namespace

std::int32_t zelNextEndpointId()
{
    return g_nextEndpointId.fetch_add(1);
}

void zelIndexEndpoint(std::int32_t endpointId, const std::weak_ptr<ZelConnection>& connection)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.endpointIndex[endpointId] = connection;
}

void zelUnindexEndpoint(std::int32_t endpointId)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.endpointIndex.erase(endpointId);
}

ZelConnection::EndpointCreatedHandler zelEndpointCreatedHandler()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.endpointCreated;
}

ZelConnection* zelThreadConnection()
{
    return t_threadConnection;
}

void zelSetThreadConnection(ZelConnection* connection)
{
    t_threadConnection = connection;
}

std::shared_ptr<ZelConnection> ZelConnection::create(std::shared_ptr<ZelConnectionBackend> backend, ModbusMode mode)
{
    if (!backend)
        return nullptr;
    auto connection = std::make_shared<ZelConnection>(PrivateTag{});
    connection->m_backend = std::move(backend);
    connection->setMode(mode);
    // A backend that fails to open yields null before any id is taken or anything is registered.
    if (!connection->m_backend->open())
        return nullptr;

    // Compared outside the registry lock, since peer() takes each
    // connection's mutex. Only the user-interface thread creates connections.
    PeerDescriptor peer = connection->m_backend->peer();
    for (const auto& existing : all()) {
        // Only created or running connections are matched, so one that is stopping at the same
        // peer does not stand in the way of a new one.
        const std::int32_t state = existing->runState();
        if ((state == kCreated || state == kRunning) && existing->peer() == peer)
            return existing;
    }

    connection->m_id = g_nextConnectionId.fetch_add(1);
    ConnectionCreatedHandler handler;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.connections.push_back(connection);
        handler = r.connectionCreated;
    }
    // The thread starts and the handler runs after the lock is released, so the handler may call
    // back into the registry without deadlock.
    connection->startThread();
    if (handler)
        handler(connection);
    return connection;
}

std::shared_ptr<ZelConnection> ZelConnection::findById(std::int32_t id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& c : r.connections) {
        if (c->id() == id)
            return c;
    }
    return nullptr;
}

std::shared_ptr<ZelConnection> ZelConnection::findByEndpoint(std::int32_t endpointId)
{
    // On a connection's own thread only that connection is searched: an endpoint indexed for
    // another connection gives null there.
    if (ZelConnection* own = zelThreadConnection()) {
        if (!own->endpointById(endpointId))
            return nullptr;
        return own->shared_from_this();
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto found = r.endpointIndex.find(endpointId);
    // An entry whose connection has been destroyed locks to null.
    return found != r.endpointIndex.end() ? found->second.lock() : nullptr;
}

std::vector<std::shared_ptr<ZelConnection>> ZelConnection::all()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.connections;
}

void ZelConnection::remove(std::int32_t id)
{
    std::shared_ptr<ZelConnection> connection = findById(id);
    if (!connection)
        return;
    // Joined without the registry lock: the thread may still look into the
    // registry until it ends.
    connection->requestStop();
    connection->stop();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase(r.connections, connection);
    // No strong reference is made under the lock: releasing the last one
    // would destroy a connection, and with it join a thread, right here.
    std::erase_if(r.endpointIndex, [&](const auto& entry) {
        const std::weak_ptr<ZelConnection>& owner = entry.second;
        // owner_before false in both directions means the weak and shared pointers share one
        // control block, so this finds this connection's entries without locking the weak pointer;
        // expired entries of any connection are dropped too.
        return owner.expired() || (!owner.owner_before(connection) && !connection.owner_before(owner));
    });
}

void ZelConnection::setConnectionCreatedHandler(ConnectionCreatedHandler handler)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // create copies the handler under the lock and calls the copy, so a replacement here does not
    // affect a call already under way.
    r.connectionCreated = std::move(handler);
}

void ZelConnection::setEndpointCreatedHandler(EndpointCreatedHandler handler)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.endpointCreated = std::move(handler);
}

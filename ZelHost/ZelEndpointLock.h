#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

class ZelConnection;
class ZelEndpointBackend;

// Holds one device image steady while an accessor copies from it: finds the
// connection that holds the endpoint, locks that connection's mutex and
// takes the endpoint from it. The registry is asked before the connection
// is locked, never while it is; on a connection's own thread only that
// connection's endpoints are found, so no thread ever holds two
// connections' mutexes.
class ZelEndpointLock
{
public:
    explicit ZelEndpointLock(std::int32_t endpointId);
    // Unlocks, then lets go of the endpoint and the connection.
    ~ZelEndpointLock();
    ZelEndpointLock(const ZelEndpointLock&) = delete;
    ZelEndpointLock& operator=(const ZelEndpointLock&) = delete;

    // Null when the device is gone (or never was).
    ZelEndpointBackend* endpoint() const { return m_endpoint.get(); }
    explicit operator bool() const { return m_endpoint != nullptr; }
    const std::shared_ptr<ZelConnection>& connection() const { return m_connection; }

private:
    std::shared_ptr<ZelConnection> m_connection;
    std::shared_ptr<ZelEndpointBackend> m_endpoint;
    std::unique_lock<std::recursive_mutex> m_lock;
};

#include "ZelHost/ZelEndpointLock.h"

#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

ZelEndpointLock::ZelEndpointLock(std::int32_t endpointId)
    : m_connection(ZelConnection::findByEndpoint(endpointId))
{
    if (!m_connection)
        return;
    m_lock = std::unique_lock<std::recursive_mutex>(m_connection->mutex());
    // The device may have left between the lookup and the lock.
    m_endpoint = m_connection->endpointById(endpointId);
}

ZelEndpointLock::~ZelEndpointLock()
{
    if (m_lock.owns_lock())
        m_lock.unlock();
    m_endpoint.reset();
    m_connection.reset();
}

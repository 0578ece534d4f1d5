/*
 * Keeps a connection's device list, its workers and a few settings, each read or changed under the
 * connection's recursive mutex. Adding or dropping a device keeps three places in step: the
 * endpoint list, the registry's endpoint-id index and, through keepForFinalSave, the collector of
 * a device that leaves. Workers hear of every device, and a worker added later is told of the
 * current list when it attaches.
 */
#include "ZelHost/ZelConnection.h"

#include <algorithm>

#include "ZelHost/ZelConnectionRegistry.h"
#include "ZelHost/ZelConnectionWorker.h"
#include "ZelHost/ZelEndpointBackend.h"

ZelConnection::ZelConnection(PrivateTag) : ModbusMaster(ModbusMode::Pdu) {}

ZelConnection::~ZelConnection()
{
    // The thread holds its connection until it has left run(), so the thread
    // has finished its work by now; it may be this very thread, releasing
    // the last reference on its way out.
    if (m_thread && m_thread->joinable()) {
        // join on the thread's own id would fail with a deadlock error, so the thread that drops
        // the last reference detaches itself instead.
        if (m_thread->get_id() == std::this_thread::get_id())
            m_thread->detach();
        else
            m_thread->join();
    }
}

std::int32_t ZelConnection::addEndpoint(std::shared_ptr<ZelEndpointBackend> endpoint)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::uint8_t address = endpoint->m_modbusAddress;
    // Every entry at the same address is replaced: each leaves the registry index and has its
    // collector kept before the list loses it.
    for (const auto& replaced : m_endpoints) {
        if (replaced->m_modbusAddress != address)
            continue;
        zelUnindexEndpoint(replaced->m_endpointId);
        keepForFinalSave(*replaced);
    }
    std::erase_if(m_endpoints, [&](const auto& e) { return e->m_modbusAddress == address; });

    endpoint->m_connectionId = m_id;
    // The new endpoint gets a fresh id even when it replaces one, so an id held for the old entry
    // no longer finds anything.
    endpoint->m_endpointId = zelNextEndpointId();
    std::int32_t endpointId = endpoint->m_endpointId;
    m_endpoints.push_back(endpoint);
    // The registry gets a weak pointer, so the index alone never keeps the connection alive.
    zelIndexEndpoint(endpointId, weak_from_this());

    // The mutex is still held while the handler and the workers run; being recursive, it lets them
    // call back into this connection on the same thread.
    if (EndpointCreatedHandler handler = zelEndpointCreatedHandler())
        handler(*endpoint);
    for (const auto& worker : workersCopy())
        worker->onEndpointAdded(address, endpointId);
    return endpointId;
}

std::shared_ptr<ZelEndpointBackend> ZelConnection::removeEndpoint(std::uint8_t address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto found = std::find_if(m_endpoints.begin(), m_endpoints.end(),
                              [&](const auto& e) { return e->m_modbusAddress == address; });
    if (found == m_endpoints.end())
        return nullptr;
    std::shared_ptr<ZelEndpointBackend> endpoint = *found;
    m_endpoints.erase(found);
    // As in addEndpoint, the endpoint leaves the index and its collector is kept; the caller gets
    // the entry itself.
    zelUnindexEndpoint(endpoint->m_endpointId);
    keepForFinalSave(*endpoint);
    return endpoint;
}

std::shared_ptr<ZelEndpointBackend> ZelConnection::endpointByAddress(std::uint8_t address) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& e : m_endpoints) {
        if (e->m_modbusAddress == address)
            return e;
    }
    return nullptr;
}

std::shared_ptr<ZelEndpointBackend> ZelConnection::endpointById(std::int32_t endpointId) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& e : m_endpoints) {
        if (e->m_endpointId == endpointId)
            return e;
    }
    return nullptr;
}

std::int32_t ZelConnection::endpointIdByAddress(std::uint8_t address) const
{
    std::shared_ptr<ZelEndpointBackend> e = endpointByAddress(address);
    return e ? e->m_endpointId : 0;
}

std::uint8_t ZelConnection::addressOfEndpoint(std::int32_t endpointId) const
{
    std::shared_ptr<ZelEndpointBackend> e = endpointById(endpointId);
    return e ? e->m_modbusAddress : 0;
}

std::vector<std::int32_t> ZelConnection::endpointIds() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::int32_t> ids;
    for (const auto& e : m_endpoints)
        ids.push_back(e->m_endpointId);
    return ids;
}

std::uint8_t ZelConnection::activeAddress() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_activeAddress;
}

void ZelConnection::setActiveAddress(std::uint8_t address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_activeAddress = address;
}

void ZelConnection::postAddEndpoint(std::uint8_t address)
{
    // Queued as command text; address 17, for example, posts "ADD_EP@17".
    if (address != 0)
        postCommand("ADD_EP@" + std::to_string(address));
}

PeerDescriptor ZelConnection::peer() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Once a stop has recorded its peer, that copy is returned even after the backend forgets it.
    if (!m_stoppedPeer.type.empty())
        return m_stoppedPeer;
    // While the thread asks through another transport, m_homeBackend holds the connection's own
    // transport, and its peer is the one shown.
    const std::shared_ptr<ZelConnectionBackend>& own = m_homeBackend ? m_homeBackend : m_backend;
    return own ? own->peer() : PeerDescriptor{};
}

std::wstring ZelConnection::statusText() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::shared_ptr<ZelConnectionBackend>& own = m_homeBackend ? m_homeBackend : m_backend;
    return own ? own->statusText() : std::wstring(L"Пусто");
}

void ZelConnection::addWorker(std::shared_ptr<ZelConnectionWorker> worker)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_workers.push_back(worker);
    worker->attach(shared_from_this());
    // addEndpoint takes the same mutex, so no endpoint can be added between the push and this
    // replay: the worker misses none and hears of none twice.
    for (const auto& e : m_endpoints)
        worker->onEndpointAdded(e->m_modbusAddress, e->m_endpointId);
}

std::shared_ptr<ZelConnectionWorker> ZelConnection::findWorker(const std::string& tag) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Workers are asked in the order they were added; the first whose query gives a result wins.
    for (const auto& worker : m_workers) {
        if (worker->query(tag) != nullptr)
            return worker;
    }
    return nullptr;
}

std::vector<std::shared_ptr<ZelConnectionWorker>> ZelConnection::workersCopy() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_workers;
}

std::int32_t ZelConnection::idlePollPeriodMs() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_idlePollPeriodMs;
}

void ZelConnection::setIdlePollPeriodMs(std::int32_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_idlePollPeriodMs = ms;
}

std::uint8_t ZelConnection::lastReplyFunction() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_lastReplyFunction;
}

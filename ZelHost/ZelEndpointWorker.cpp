#include "ZelHost/ZelEndpointWorker.h"

void ZelEndpointWorker::onEndpointAdded(std::uint8_t address, std::int32_t endpointId)
{
    m_endpoints[address] = endpointId;
}

void ZelEndpointWorker::onEndpointRemoved(std::uint8_t address, std::int32_t)
{
    m_endpoints.erase(address);
}

void ZelEndpointWorker::tick()
{
    if (m_endpoints.empty())
        return;
    // The first address after the cursor, wrapping from 255 to 0; the
    // cursor's own address when it is the only one.
    auto next = m_cursor < 255 ? m_endpoints.upper_bound(static_cast<std::uint8_t>(m_cursor)) : m_endpoints.end();
    if (next == m_endpoints.end())
        next = m_endpoints.begin();
    m_cursor = next->first;
    processEndpoint(next->second);
}

/*
 * Keeps at most one result per place and button, because keep forgets the old one first. at copies
 * out one page's results, and moveDevice relabels results when a device's entry changes id.
 */
#include "ZelConfig/ApplyResults.h"

#include <algorithm>

void ApplyResults::keep(const ApplyResult& result)
{
    forget(result.place, result.button);
    m_results.push_back(result);
}

void ApplyResults::forget(const ApplyPlace& place, const std::wstring& button)
{
    std::erase_if(m_results, [&](const ApplyResult& r) { return r.place == place && r.button == button; });
}

std::vector<ApplyResult> ApplyResults::at(const ApplyPlace& place) const
{
    std::vector<ApplyResult> found;
    std::copy_if(m_results.begin(), m_results.end(), std::back_inserter(found),
                 [&](const ApplyResult& r) { return r.place == place; });
    return found;
}

void ApplyResults::moveDevice(std::int32_t oldEndpointId, std::int32_t newEndpointId)
{
    // A result kept for the new entry is older than those of the device
    // that moved there.
    std::erase_if(m_results, [&](const ApplyResult& r) { return r.place.endpointId == newEndpointId; });
    for (ApplyResult& result : m_results) {
        if (result.place.endpointId == oldEndpointId)
            result.place.endpointId = newEndpointId;
    }
}

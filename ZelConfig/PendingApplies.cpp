/*
 * Keeps the applies in progress, one per place and button, each with its awaited markers and its
 * connection id. begin starts or reuses an entry and makes it current. markerReturned strikes a
 * marker and hands back the entry once none is left, takeStranded hands back entries whose
 * connection is not running, and moveDevice follows an endpoint's new id.
 */
#include "ZelConfig/PendingApplies.h"

#include <algorithm>

PendingApply& PendingApplies::begin(const ApplyPlace& place, const std::wstring& button, std::int32_t connectionId)
{
    m_currentPlace = place;
    m_currentButton = button;
    // An entry for the same place and button is reused with its markers, so each pair has at most
    // one entry; only its connection id is replaced.
    if (PendingApply* pending = find(place, button)) {
        pending->connectionId = connectionId;
        return *pending;
    }
    m_applies.push_back({place, button, connectionId, {}, {}, {}});
    return m_applies.back();
}

PendingApply* PendingApplies::current()
{
    // An empty button means no apply is current.
    return m_currentButton.empty() ? nullptr : find(m_currentPlace, m_currentButton);
}

PendingApply* PendingApplies::find(const ApplyPlace& place, const std::wstring& button)
{
    const auto found = std::find_if(m_applies.begin(), m_applies.end(), [&](const PendingApply& apply) {
        return apply.place == place && apply.button == button;
    });
    return found == m_applies.end() ? nullptr : &*found;
}

bool PendingApplies::isPending(const ApplyPlace& place, const std::wstring& button) const
{
    return std::any_of(m_applies.begin(), m_applies.end(), [&](const PendingApply& apply) {
        return apply.place == place && apply.button == button;
    });
}

PendingApply* PendingApplies::findByMarker(std::uint32_t marker)
{
    const auto found = std::find_if(m_applies.begin(), m_applies.end(), [marker](const PendingApply& apply) {
        return std::find(apply.markers.begin(), apply.markers.end(), marker) != apply.markers.end();
    });
    return found == m_applies.end() ? nullptr : &*found;
}

PendingApply PendingApplies::take(const PendingApply& apply)
{
    // The copy is made before erasing, since apply may refer into the list, as it does when called
    // from markerReturned.
    PendingApply taken = apply;
    std::erase_if(m_applies, [&](const PendingApply& a) { return a.place == apply.place && a.button == apply.button; });
    return taken;
}

std::optional<PendingApply> PendingApplies::markerReturned(std::uint32_t marker)
{
    PendingApply* apply = findByMarker(marker);
    if (!apply)
        return std::nullopt;
    std::erase(apply->markers, marker);
    if (!apply->markers.empty())
        return std::nullopt;
    // Example: with markers 3 and 4, returning 3 leaves 4 and gives nothing; returning 4 then
    // takes and returns the entry. An unknown marker gives nothing.
    return take(*apply);
}

std::vector<PendingApply> PendingApplies::takeStranded(const std::function<bool(std::int32_t connectionId)>& isRunning)
{
    std::vector<PendingApply> stranded;
    for (const PendingApply& apply : m_applies) {
        if (!isRunning(apply.connectionId))
            stranded.push_back(apply);
    }
    // isRunning is asked again for each entry while erasing, so it has to give the same answers as
    // in the loop above.
    std::erase_if(m_applies, [&](const PendingApply& apply) { return !isRunning(apply.connectionId); });
    return stranded;
}

void PendingApplies::moveDevice(std::int32_t oldEndpointId, std::int32_t newEndpointId)
{
    for (PendingApply& apply : m_applies) {
        if (apply.place.endpointId == oldEndpointId)
            apply.place.endpointId = newEndpointId;
    }
    // The current place follows too, so current() still finds the entry.
    if (m_currentPlace.endpointId == oldEndpointId)
        m_currentPlace.endpointId = newEndpointId;
}

/*
 * Numbers each apply, keeps the markers still owed in the order they were queued, and matches
 * echoed events and write results back to them. add gives the marker text to queue, take removes a
 * marker when its echo arrives, and dropUnless forgets connections that have gone away.
 */
#include "ZelConfig/WriteMarkers.h"

#include <algorithm>

#include "qv4/core/TextCursor.h"

namespace {

// "!USERTAG" commands come back as events of the same text.
constexpr std::string_view kMarkerPrefix = "!USERTAGwrite-end#";

} // namespace

std::string WriteMarkers::add(int32_t connectionId, uint32_t& apply)
{
    // Numbers start at 1, which leaves 0 free to mean "none" in applyOfResult and take.
    apply = ++m_lastApply;
    m_waiting.push_back({connectionId, apply});
    return std::string(kMarkerPrefix) + std::to_string(apply);
}

uint32_t WriteMarkers::applyOfResult(int32_t connectionId) const
{
    // The first waiting marker of a connection is its oldest, since add appends at the back and
    // removal only erases.
    const auto first = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [connectionId](const Marker& m) { return m.connectionId == connectionId; });
    return first == m_waiting.end() ? 0 : first->apply;
}

uint32_t WriteMarkers::take(int32_t connectionId, std::string_view event)
{
    if (!event.starts_with(kMarkerPrefix))
        return 0;
    const std::string_view number = event.substr(kMarkerPrefix.size());
    qv4::TextCursor<char> cursor(number.data(), number.data() + number.size());
    uint32_t apply = 0;
    // Everything after the prefix must be the number: "...#12x" is no marker.
    if (!cursor.parseUInt32(apply) || !cursor.isEmpty())
        return 0;
    const auto marker = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Marker& m) {
        // Both the connection and the number must match, so an echo on another connection, or a
        // number already taken, yields 0.
        return m.connectionId == connectionId && m.apply == apply;
    });
    if (marker == m_waiting.end())
        return 0;
    m_waiting.erase(marker);
    return apply;
}

void WriteMarkers::dropUnless(const std::function<bool(int32_t connectionId)>& exists)
{
    std::erase_if(m_waiting, [&](const Marker& m) { return !exists(m.connectionId); });
}

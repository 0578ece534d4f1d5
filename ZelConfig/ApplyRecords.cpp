/*
 * Keeps settings applies in a list in the order they were begun, with m_current on the last one
 * begun. begin joins or opens a record, and addMarker gives each batch of writes a numbered marker
 * command. receiving finds the record with the oldest marker out on a connection, and markerBack
 * takes echoed markers back. prune erases records that are ended, show nothing and wait for no
 * marker.
 */
#include "ZelConfig/ApplyRecords.h"

#include <algorithm>

#include "qv4/core/TextCursor.h"

namespace {

// "!USERTAG" commands come back as events of the same text.
constexpr std::string_view kMarkerPrefix = "!USERTAGwrite-end#";

} // namespace

ApplyRecord& ApplyRecords::begin(const ApplyPlace& place, const std::wstring& button, std::int32_t connectionId)
{
    // A pending apply of the same button and place absorbs this press: it only takes the new
    // connection and becomes current, so one outcome serves both.
    if (ApplyRecord* joined = pending(place, button)) {
        joined->connectionId = connectionId;
        m_current = joined;
        return *joined;
    }
    forget(place, button);
    // std::list keeps each record's address fixed while others are added or erased, so m_current
    // and returned pointers stay valid until that record is pruned.
    ApplyRecord& apply = m_records.emplace_back();
    apply.place = place;
    apply.button = button;
    apply.connectionId = connectionId;
    m_current = &apply;
    return apply;
}

ApplyRecord* ApplyRecords::current()
{
    return m_current && !m_current->ended ? m_current : nullptr;
}

std::string ApplyRecords::addMarker(std::int32_t connectionId)
{
    // Numbers rise across all connections, starting at 1, so on one connection a smaller number
    // was made earlier.
    const std::uint32_t number = ++m_lastMarker;
    ApplyRecord* apply = current();
    if (!apply) {
        // Its writes still belong to an apply, one that shows nothing.
        apply = &m_records.emplace_back();
        apply->ended = true;
    }
    // Overwritten each time, so the record names only the last connection, while each marker keeps
    // its own.
    apply->connectionId = connectionId;
    apply->markers.push_back({connectionId, number});
    return std::string(kMarkerPrefix) + std::to_string(number);
}

ApplyRecord* ApplyRecords::pending(const ApplyPlace& place, const std::wstring& button)
{
    const auto found = std::find_if(m_records.begin(), m_records.end(), [&](const ApplyRecord& apply) {
        return !apply.ended && !apply.button.empty() && apply.place == place && apply.button == button;
    });
    return found == m_records.end() ? nullptr : &*found;
}

ApplyRecord* ApplyRecords::receiving(std::int32_t connectionId)
{
    ApplyRecord* oldest = nullptr;
    std::uint32_t oldestMarker = 0;
    for (ApplyRecord& apply : m_records) {
        for (const ApplyRecord::Marker& marker : apply.markers) {
            // Example: markers 4 and 7 are out on connection 2 in different records; the record
            // holding 4 is chosen.
            if (marker.connectionId == connectionId && (!oldest || marker.number < oldestMarker)) {
                oldest = &apply;
                oldestMarker = marker.number;
            }
        }
    }
    return oldest;
}

ApplyRecord* ApplyRecords::markerBack(std::int32_t connectionId, std::string_view event)
{
    if (!event.starts_with(kMarkerPrefix))
        return nullptr;
    const std::string_view text = event.substr(kMarkerPrefix.size());
    qv4::TextCursor<char> cursor(text.data(), text.data() + text.size());
    std::uint32_t number = 0;
    // The rest must be exactly a 32-bit unsigned number; "#12x" is no marker.
    if (!cursor.parseUInt32(number) || !cursor.isEmpty())
        return nullptr;
    for (ApplyRecord& apply : m_records) {
        const auto marker = std::find_if(apply.markers.begin(), apply.markers.end(), [&](const ApplyRecord::Marker& m) {
            return m.connectionId == connectionId && m.number == number;
        });
        if (marker == apply.markers.end())
            continue;
        apply.markers.erase(marker);
        if (!apply.ended)
            return &apply;
        // An ended apply waits only so that its later writes are not taken for another's; prune
        // frees it once it shows nothing and awaits nothing.
        prune();
        return nullptr;
    }
    return nullptr;
}

void ApplyRecords::end(ApplyRecord& apply, bool succeeded, const std::wstring& text)
{
    apply.ended = true;
    apply.succeeded = succeeded;
    apply.text = text;
    if (!succeeded)
        apply.noticeHtml.clear();
}

void ApplyRecords::forget(const ApplyPlace& place, const std::wstring& button)
{
    // Pending records keep their button; prune then frees the cleared ones that wait for no
    // marker.
    for (ApplyRecord& apply : m_records) {
        if (apply.ended && apply.place == place && apply.button == button)
            apply.button.clear();
    }
    prune();
}

std::vector<ApplyRecord*> ApplyRecords::stranded(const std::function<bool(std::int32_t connectionId)>& isRunning)
{
    std::vector<ApplyRecord*> found;
    for (ApplyRecord& apply : m_records) {
        // Markers on stopped connections will never echo back, so dropping them lets ended records
        // be pruned later; this function itself does not prune.
        std::erase_if(apply.markers, [&](const ApplyRecord::Marker& m) { return !isRunning(m.connectionId); });
        if (!apply.ended && !isRunning(apply.connectionId))
            found.push_back(&apply);
    }
    return found;
}

void ApplyRecords::moveDevice(std::int32_t oldEndpointId, std::int32_t newEndpointId)
{
    // A result kept for the new entry is older than those of the device
    // that moved there.
    for (ApplyRecord& apply : m_records) {
        if (apply.ended && apply.place.endpointId == newEndpointId)
            apply.button.clear();
    }
    for (ApplyRecord& apply : m_records) {
        if (apply.place.endpointId == oldEndpointId)
            apply.place.endpointId = newEndpointId;
    }
    prune();
}

void ApplyRecords::dropDevice(std::int32_t endpointId)
{
    for (ApplyRecord& apply : m_records) {
        if (apply.place.endpointId == endpointId) {
            apply.ended = true;
            apply.button.clear();
        }
    }
    prune();
}

std::vector<const ApplyRecord*> ApplyRecords::at(const ApplyPlace& place) const
{
    std::vector<const ApplyRecord*> found;
    for (const ApplyRecord& apply : m_records) {
        if (apply.place == place && !apply.button.empty())
            found.push_back(&apply);
    }
    return found;
}

void ApplyRecords::prune()
{
    std::erase_if(m_records, [this](const ApplyRecord& apply) {
        // m_current is cleared before its record is erased, so current() never reads freed memory.
        const bool gone = apply.ended && apply.button.empty() && apply.markers.empty();
        if (gone && m_current == &apply)
            m_current = nullptr;
        return gone;
    });
}

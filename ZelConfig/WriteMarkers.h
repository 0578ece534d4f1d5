#pragma once
// The settings writes on their way through the connections' command queues.
// Every apply ends with a marker command, which its connection echoes as an
// event once every command queued before it has run. A connection runs its
// commands in order, so the write results it reports belong to the oldest
// apply whose marker has not come back from it yet.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

class WriteMarkers {
public:
    // Numbers a new apply on that connection; gives the command text that
    // ends it, to be queued behind its writes.
    std::string add(int32_t connectionId, uint32_t& apply);
    // The apply a write result reported by that connection belongs to; 0
    // when none is waiting there.
    uint32_t applyOfResult(int32_t connectionId) const;
    // The apply whose marker the event is, no longer waited for; 0 when the
    // event is no marker that connection owes.
    uint32_t take(int32_t connectionId, std::string_view event);
    // Stops waiting for the markers of connections that are gone.
    void dropUnless(const std::function<bool(int32_t connectionId)>& exists);

private:
    struct Marker {
        int32_t connectionId;
        uint32_t apply;
    };
    std::deque<Marker> m_waiting;
    uint32_t m_lastApply = 0;
};

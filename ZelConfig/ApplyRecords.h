#pragma once
// One record per settings apply, from the button's press to its outcome:
// where it was made (the page, its device and, in the rule editor, its rule),
// its button, the connection its writes went to with the markers that end
// them there, and its result. The result shows only on the apply's own page,
// and stays there (the last of each button) until the next apply of it.
//
// Every apply's writes end with a marker command, which its connection
// echoes as an event once everything queued before it has run. A connection
// runs its commands in order, so the write results it reports belong to the
// apply with the oldest marker still out on it. An apply that ended early
// (its first failure ends it) keeps its markers until they are back, so that
// the results of its own later writes are not taken for a later apply's.
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

// The page of a device where an apply was made: the page, the device shown
// and, in the rule editor, the rule edited (-1 elsewhere).
struct ApplyPlace
{
    std::int32_t page = 0;
    std::int32_t endpointId = 0;
    std::int32_t rule = -1;

    friend bool operator==(const ApplyPlace&, const ApplyPlace&) = default;
};

struct ApplyRecord
{
    ApplyPlace place;
    // Empty for an apply without a status of its own, or whose result is no
    // longer the button's last.
    std::wstring button;
    // The connection the apply's writes went to.
    std::int32_t connectionId = 0;
    struct Marker
    {
        std::int32_t connectionId;
        std::uint32_t number;
    };
    // The markers still out.
    std::vector<Marker> markers;
    bool ended = false;
    bool succeeded = false;
    // The outcome's text, and HTML after it for what the user must do next.
    std::wstring text;
    std::wstring noticeHtml;
    // Where the page shown goes once the apply succeeded; empty: it stays.
    std::wstring nextPage;
    // Where the apply moves its device, as the status line names the places
    // ("по адресу Modbus 18"); both empty when it moves it nowhere.
    std::wstring placeBefore;
    std::wstring placeAfter;
    // The answer to the moving write was lost, and the device was found
    // where the apply moves it.
    bool foundMoved = false;
};

class ApplyRecords
{
public:
    // A new apply of that button at that place, made the current one. One
    // still pending there takes it in, so that its outcome is the outcome of
    // both. The last result of the button there is no longer shown.
    ApplyRecord& begin(const ApplyPlace& place, const std::wstring& button, std::int32_t connectionId);
    // The apply begun last, while it is pending.
    ApplyRecord* current();
    // Gives the marker command that ends, on that connection, the writes
    // queued since the current apply began (also for an apply without a
    // status, so that their results are not taken for a later apply's).
    std::string addMarker(std::int32_t connectionId);
    ApplyRecord* pending(const ApplyPlace& place, const std::wstring& button);
    // The apply a write result of that connection belongs to; null when none
    // has a marker out there.
    ApplyRecord* receiving(std::int32_t connectionId);
    // The pending apply whose marker the event is, the marker taken back;
    // null when the event is no marker that connection owes, or the apply
    // it ends has ended already.
    ApplyRecord* markerBack(std::int32_t connectionId, std::string_view event);
    void end(ApplyRecord& apply, bool succeeded, const std::wstring& text);
    // The last result of the button at that place is no longer shown.
    void forget(const ApplyPlace& place, const std::wstring& button);
    // The pending applies whose connection no longer runs; the markers out
    // on such connections are no longer waited for.
    std::vector<ApplyRecord*> stranded(const std::function<bool(std::int32_t connectionId)>& isRunning);
    // The device of oldEndpointId is now shown as newEndpointId.
    void moveDevice(std::int32_t oldEndpointId, std::int32_t newEndpointId);
    // The device's entry was removed: its applies end unseen.
    void dropDevice(std::int32_t endpointId);
    // The applies with a status on the page at place: pending or ended.
    std::vector<const ApplyRecord*> at(const ApplyPlace& place) const;
    const std::list<ApplyRecord>& all() const { return m_records; }

private:
    // Ended applies that show nothing and wait for no marker go.
    void prune();

    std::list<ApplyRecord> m_records; // in the order begun
    ApplyRecord* m_current = nullptr;
    std::uint32_t m_lastMarker = 0;
};

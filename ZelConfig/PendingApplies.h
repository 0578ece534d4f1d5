#pragma once
// The settings applies whose outcome is still to come, each with the place
// where it was made: its status is shown there, and only there. An apply
// waits for the markers that end what it queued (WriteMarkers); it ends with
// success once every one of them came back, with a failure at the first
// failure reported for any of them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

struct PendingApply
{
    ApplyPlace place;
    std::wstring button;
    // The connection the apply's writes went to.
    std::int32_t connectionId = 0;
    // The markers still out.
    std::vector<std::uint32_t> markers;
    // Where the page shown goes once the apply succeeded; empty: it stays.
    std::wstring nextPage;
    // HTML shown after the success text, for what the user must do next.
    std::wstring noticeHtml;
};

class PendingApplies
{
public:
    // A new apply of that button at that place. One that is still pending
    // there takes it in, so that its outcome is the outcome of both.
    PendingApply& begin(const ApplyPlace& place, const std::wstring& button, std::int32_t connectionId);
    // The apply begun last, while it is pending.
    PendingApply* current();
    // An apply begun without a status: none is current.
    void forgetCurrent() { m_currentButton.clear(); }
    PendingApply* find(const ApplyPlace& place, const std::wstring& button);
    PendingApply* findByMarker(std::uint32_t marker);
    bool isPending(const ApplyPlace& place, const std::wstring& button) const;

    // Ends the apply (no longer pending); gives it as it was.
    PendingApply take(const PendingApply& apply);
    // The marker came back: the apply when that was its last one (and it is
    // taken), else none.
    std::optional<PendingApply> markerReturned(std::uint32_t marker);
    // The pending applies whose connection is no longer running, taken.
    std::vector<PendingApply> takeStranded(const std::function<bool(std::int32_t connectionId)>& isRunning);
    // The device of oldEndpointId is now shown as newEndpointId.
    void moveDevice(std::int32_t oldEndpointId, std::int32_t newEndpointId);

    const std::vector<PendingApply>& all() const { return m_applies; }

private:
    std::vector<PendingApply> m_applies;
    // The apply begun last.
    ApplyPlace m_currentPlace;
    std::wstring m_currentButton;
};

#pragma once
// The last outcome of each settings apply, kept for the page where it was
// made (its device, its button and, in the rule editor, its rule) until the
// user starts another apply of it there: a result that came while the user
// looked elsewhere is shown when that page is opened again.
#include <cstdint>
#include <string>
#include <vector>

#include "ZelConfig/PendingApplies.h"

struct ApplyResult
{
    ApplyPlace place;
    std::wstring button;
    std::wstring text;
    bool succeeded = false;
    // HTML shown after the text, for a success that the user must act on.
    std::wstring noticeHtml;
};

class ApplyResults
{
public:
    // Replaces the result kept for the same place and button.
    void keep(const ApplyResult& result);
    void forget(const ApplyPlace& place, const std::wstring& button);
    // The results kept for the page at place.
    std::vector<ApplyResult> at(const ApplyPlace& place) const;
    // The device of oldEndpointId is now shown as newEndpointId.
    void moveDevice(std::int32_t oldEndpointId, std::int32_t newEndpointId);

private:
    std::vector<ApplyResult> m_results;
};

#pragma once
// What the navigation callback learns of a navigation about to start, and how
// it stops it (cancel).
#include "qv4/core/TextCursor.h"

#include <cstdint>
#include <string>

namespace qv4 {

struct BeforeNavigateArgs {
    BeforeNavigateArgs() = default;
    // urlCursor points into url.
    BeforeNavigateArgs(const BeforeNavigateArgs&) = delete;
    BeforeNavigateArgs& operator=(const BeforeNavigateArgs&) = delete;

    std::wstring url;
    TextCursor<wchar_t> urlCursor;
    std::wstring targetFrame;
    std::wstring headers;
    // The POST body in the browser's own buffer; valid during the callback only.
    const uint8_t* postDataBegin = nullptr;
    const uint8_t* postDataEnd = nullptr;
    // Bit 0 of the event's flags.
    bool navigateFlag = false;
    bool cancel = false;
};

} // namespace qv4

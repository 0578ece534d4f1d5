#pragma once
// The text of the device clock on the device pages.
#include <string>

#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/RtcBlock.h"

// HTML for the clock: "2023/10/30 12:47" (no seconds), prefixed by a
// warning when the clock stands still; without a clock value (null) a note
// that the clock is switched off (by a plausible hardware block) or not set.
std::wstring deviceClockHtml(const RtcBlock* clock, bool stopped, const HwareBlock& hardware);

#pragma once
// Writes a stand-in page out as an HTML file that a real browser can show as
// the page control showed it: the document as the program left it, form
// fields with what they hold, and the program's clicks and scripts run again
// at the end of the page, in the order it made them.
#include "support/dom/Page.h"

#include <string>
#include <vector>

namespace fakedom {

// The page as HTML. The page control (IE11 mode) knows no "display: initial",
// which the library writes to show an element, and drops it, so that the
// element falls back to its style sheet; the snapshot drops it the same way.
// The program's clicks and scripts run while the page loads, as they may on
// the control; a script at the end reports with console.error when the
// page's own load code undoes one of the program's clicks. userClicks are
// the ids of elements a user clicks once the page has loaded (tab headers).
std::wstring snapshotHtml(const Page& page, const std::vector<std::wstring>& userClicks = {});

// snapshotHtml as a UTF-8 file; false when it cannot be written.
bool writeSnapshot(const Page& page, const std::wstring& path, const std::vector<std::wstring>& userClicks = {});

} // namespace fakedom

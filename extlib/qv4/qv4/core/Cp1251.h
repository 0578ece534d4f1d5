#pragma once

// Windows-1251, the Cyrillic ANSI code page, from a table of our own, so that
// log files are written the same whatever code pages the system offers.

namespace qv4 {

// The byte of a UTF-16 unit; '?' for a unit that Windows-1251 cannot show
// (a surrogate among them).
char cp1251FromWide(wchar_t unit);
wchar_t cp1251ToWide(char byte);

}  // namespace qv4

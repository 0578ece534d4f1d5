#pragma once
// Fields that edit device text strings: "strf_" and the string number as the
// id. A field stays locked until its string has arrived, is then filled once,
// and from then on belongs to the user.
#include "qv4/core/SPtr.h"
#include "qv4/nt/NtWebBrowserBackend.h"

// Every "strf_" field of the page: an unlocked one gets its text checked
// against the string's room, a locked one is filled and unlocked once the
// device's string (or its absence) is known.
void updateStringCells(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, int endpointId);

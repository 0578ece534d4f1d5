#pragma once
// Fields that edit device text strings: "strf_" and the string number as the
// id. A field stays locked until its string has arrived, is then filled once,
// and from then on belongs to the user, until the string is no longer known
// (the image was reset, a write of it failed): the field is then emptied and
// locked again. A string the device does not keep stays locked and says so.
#include "qv4/core/SPtr.h"
#include "qv4/nt/NtWebBrowserBackend.h"

// Every "strf_" field of the page: an unlocked one gets its text checked
// against the string's room, a locked one is filled and unlocked once the
// device's string is known; a field whose string is not known is locked.
void updateStringCells(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, int endpointId);

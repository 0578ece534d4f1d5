#pragma once
// The outputs table of the device view: one cell per output with its name and
// state, and optionally a row of switch links under them.
#include "qv4/core/SPtr.h"
#include "qv4/core/StringRef.h"
#include "qv4/nt/NtWebBrowserBackend.h"

// Fills the first element with that id; nothing when the endpoint has no
// connection. The switch links are the "@COIL_ON_" / "@COIL_OFF_" commands.
void renderCoilTable(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, const qv4::StringRef& elementId, int endpointId,
                     bool withSwitches);

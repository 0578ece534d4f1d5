#pragma once
// One event sink advised on a connectable object.
#include "qv4/nt/ComPtr.h"

#include <windows.h>
#include <ocidl.h>

#include <cstdint>

namespace qv4 {

struct NtEventConnection {
    NtEventConnection() = default;
    NtEventConnection(const NtEventConnection&) = delete;
    NtEventConnection& operator=(const NtEventConnection&) = delete;
    ~NtEventConnection() { unadvise(); }

    // Advises sink for the event interface iid of source (a connection held
    // before is given up first). False with the failure in lastResult.
    bool advise(IUnknown* source, REFIID iid, IDispatch* sink);
    bool advise(IConnectionPointContainer* container, REFIID iid, IDispatch* sink);
    void unadvise();
    bool isAdvised() const { return cookie != 0; }

    HRESULT lastResult = S_OK;
    ComPtr<IConnectionPoint> connectionPoint;
    uint32_t cookie = 0;
};

} // namespace qv4

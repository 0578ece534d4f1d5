/*
 * Connects one IDispatch sink to an object's connection point and keeps the point and cookie
 * needed to disconnect it; every failure is recorded in lastResult.
 */
#include "qv4/nt/NtEventConnection.h"

namespace qv4 {

bool NtEventConnection::advise(IUnknown* source, REFIID iid, IDispatch* sink)
{
    if (!source) {
        lastResult = E_POINTER;
        return false;
    }
    ComPtr<IConnectionPointContainer> container;
    lastResult = source->QueryInterface(IID_IConnectionPointContainer, container.putVoid());
    if (FAILED(lastResult))
        return false;
    // A success with no container is still treated as a failure.
    if (!container) {
        lastResult = E_POINTER;
        return false;
    }
    return advise(container.get(), iid, sink);
}

bool NtEventConnection::advise(IConnectionPointContainer* container, REFIID iid, IDispatch* sink)
{
    if (!container || !sink) {
        lastResult = E_POINTER;
        return false;
    }
    // Any earlier connection is dropped first, even when the new one then fails.
    unadvise();
    lastResult = container->FindConnectionPoint(iid, connectionPoint.put());
    if (FAILED(lastResult) || !connectionPoint) {
        connectionPoint.reset();
        if (SUCCEEDED(lastResult))
            lastResult = E_POINTER;
        return false;
    }
    DWORD newCookie = 0;
    lastResult = connectionPoint->Advise(sink, &newCookie);
    // A failed Advise leaves connectionPoint held with a cookie of 0, so isAdvised is false and
    // unadvise only releases the point.
    if (FAILED(lastResult))
        return false;
    cookie = newCookie;
    return true;
}

void NtEventConnection::unadvise()
{
    if (!connectionPoint)
        return;
    if (cookie != 0)
        connectionPoint->Unadvise(cookie);
    connectionPoint.reset();
    cookie = 0;
}

} // namespace qv4

/*
 * Keeps the one wait length that waitForPortRelease sleeps for and the test setter swaps; it
 * starts at 1000 ms.
 */
#include "ZelConfig/PortReleaseWait.h"

#include <windows.h>

namespace {

uint32_t g_portReleaseWaitMs = 1000;

} // namespace

void waitForPortRelease()
{
    Sleep(g_portReleaseWaitMs);
}

uint32_t setPortReleaseWaitMs(uint32_t ms)
{
    const uint32_t previous = g_portReleaseWaitMs;
    g_portReleaseWaitMs = ms;
    return previous;
}

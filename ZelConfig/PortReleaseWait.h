#pragma once
#include <cstdint>

// After a serial connection was told to disconnect, the connection page
// waits this long (1000 ms) before a new connection opens the port, so that
// the old connection's thread has closed it.
void waitForPortRelease();
// Tests shorten the wait; returns the wait before.
uint32_t setPortReleaseWaitMs(uint32_t ms);

#pragma once
// The device host's two hooks, installed once at start-up for the life of
// the process: every new connection gets its recovery worker, strings loader
// and device-address follower, every new device image its event-log and
// trigger-history collectors.
void installDeviceHostHooks();

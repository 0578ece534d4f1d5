#pragma once
// The monitor is the configurator's source compiled with ZEL_MONITOR_EDITION=1:
// the same pages and device host without settings commands, output switches
// and configure links.
#ifndef ZEL_MONITOR_EDITION
#define ZEL_MONITOR_EDITION 0
#endif

inline constexpr bool zelMonitorEdition = ZEL_MONITOR_EDITION != 0;

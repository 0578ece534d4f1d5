#pragma once
// What tells the two programs apart on disk: the per-program folder under
// the data root (with its logs and crash dumps) and the application log's name.
#include "ZelConfig/Edition.h"

inline constexpr const wchar_t* kApplicationId = zelMonitorEdition ? L"TolvekZELMonitor" : L"TolvekZELConfig";
// Inside the program's "logs" folder.
inline constexpr const wchar_t* kApplicationLogName = zelMonitorEdition ? L"\\zel-monitor.log" : L"\\zel-config.log";

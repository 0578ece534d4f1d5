#pragma once
// The device event log as page HTML: one paragraph per record, newest first.
#include <string>
#include <vector>

#include "ZelHost/DeviceLogRecord.h"

// Records without a time, with the "no event" code or without a known event
// text give no line; a log without a line says so ("записей нет").
std::wstring eventLogHtml(const std::vector<DeviceLogRecord>& records);

#pragma once
// The event-log cache file of one device, "ZL" + serial + ".log" in the
// device-cache folder, which both programs share. Text in Windows-1251 with
// CR LF line ends: a title line, then one line per record in the collector's
// order, for example
//
//     # ЗЕЛ Р50 ID=17
//     |00000190|0|4000|[49]|00|25|(00000002;00000000)|
//
// (key in hexadecimal, absolute time, time word, event code, flags in
// hexadecimal, sequence number, parameter bytes 0-3 and 4-7 as
// little-endian words in hexadecimal).
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "ZelHost/DeviceLogRecord.h"
#include "qv4/core/SharedFile.h"

// "ZL" + the serial as eight upper-case hexadecimal digits + ".log".
std::wstring logCacheFileName(std::uint32_t serial);

// The record line, without its line end.
std::string logCacheLine(const DeviceLogRecord& record);

// The record of a line that matches the record line format exactly, every
// number within its field's range; a trailing CR is allowed.
bool parseLogCacheLine(std::string_view line, DeviceLogRecord& record);

// How a read of a cache file ended.
enum class LogCacheRead {
    kRead,
    kAbsent,     // there is no such file (or folder)
    kUnreadable, // it is there, but could not be read (another program held it)
};

// Appends the record of every record line, in file order; every other line
// is skipped. A file another program holds is waited for up to waitMs.
LogCacheRead readLogCacheFile(const std::wstring& path, std::deque<DeviceLogRecord>& records,
                              int waitMs = qv4::kSharedFileWaitMs);

// Writes the title line and the record lines into a temporary file beside
// path and only then puts it in place of path. False when any step failed;
// the file at path is then as it was. A file another program holds is
// waited for up to waitMs.
bool writeLogCacheFile(const std::wstring& path, const std::wstring& title,
                       const std::deque<DeviceLogRecord>& records, int waitMs = qv4::kSharedFileWaitMs);

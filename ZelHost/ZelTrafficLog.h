#pragma once
#include <mutex>
#include <string>
#include <string_view>

#include "qv4/core/Logger.h"

// A connection's traffic log: the file its thread opens when it starts, into
// which the traffic trace, the connection and its operations write one line
// each. Lines come from the connection's thread and from the user-interface
// thread (the block writers), so every write is serialised here. Nothing else
// is locked while the log's lock is held.
class ZelTrafficLog
{
public:
    // Opens the file for appending.
    void open(const std::wstring& path);
    // Time prefix, text, line end.
    void line(std::string_view text);
    // The text as it stands: no prefix, no line end.
    void write(std::string_view text);
    // A line end alone.
    void endLine();

private:
    std::mutex m_mutex;
    qv4::Logger m_logger;
};

// The file-name form of a transport name: a leading "\\.\" device prefix
// removed and every character other than a letter, a digit, '.', '_' or '-'
// replaced by '_', so that no host or port text can lead outside the logs
// folder.
std::string trafficLogName(const std::string& transportName);

// The traffic-log file of a transport, opened on the given month and day:
// folder\MMDD_name.
std::wstring trafficLogPath(qv4::StringRef folder, int month, int day, const std::string& transportName);

/*
 * Implements the traffic log's writers and builds the log file's name and path from a transport
 * name. Each writer takes the log's mutex for the whole write, so texts from different threads
 * never interleave within one call.
 */
#include "ZelHost/ZelTrafficLog.h"

#include <ostream>

#include "qv4/core/Format.h"

namespace {

// Log texts are narrow text in the ANSI code page.
std::wstring widen(std::string_view text)
{
    // The narrow text is converted through the ANSI code page so that it can go to the logger's
    // wide stream.
    return qv4::StringRef::fromChars(text.data(), text.size()).toWString();
}

} // namespace

void ZelTrafficLog::open(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logger.open(qv4::StringRef(path), false);
}

void ZelTrafficLog::line(std::string_view text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // std::endl both ends the line and flushes it, so each line is on disk before the lock is
    // released.
    m_logger.startLine() << widen(text) << std::endl;
}

void ZelTrafficLog::write(std::string_view text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logger.stream() << widen(text) << std::flush;
}

void ZelTrafficLog::endLine()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logger.stream() << std::endl;
}

std::string trafficLogName(const std::string& transportName)
{
    std::string_view name(transportName);
    if (name.substr(0, 4) == "\\\\.\\")
        name.remove_prefix(4);
    std::string out(name);
    for (char& c : out) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!kept)
            c = '_';
    }
    return out;
}

std::wstring trafficLogPath(qv4::StringRef folder, int month, int day, const std::string& transportName)
{
    // The four arguments are the folder, the month text, the day text and the sanitised name, so
    // only the folder can add a path separator.
    return qv4::format(L"%1\\%02%03_%4", folder, std::to_string(month), std::to_string(day),
                       trafficLogName(transportName));
}

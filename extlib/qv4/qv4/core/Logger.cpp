/*
 * Holds the application log as a LogFileStream owned by a Logger and builds its file name and line
 * prefixes in FixedText buffers from the local time. openDated builds a path from the trimmed
 * directory and a date-and-minute name and hands it to open. The line starters write their prefix
 * into stream(), which serves NullStream while no file is open.
 */
#include "qv4/core/Logger.h"

#include <string>

#include "qv4/core/Clock.h"
#include "qv4/core/NullStream.h"

namespace qv4 {

namespace {

bool isBlankOrControl(wchar_t c)
{
    // Tabs, line breaks, other control characters and the space all count as blanks; NUL does not.
    return c >= 1 && c <= 32;
}

std::wstring trimmedDirectory(StringRef directory)
{
    std::wstring text = directory.toWString();
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlankOrControl(text[first]))
        ++first;
    while (last > first && isBlankOrControl(text[last - 1]))
        --last;
    if (last > first && (text[last - 1] == L'/' || text[last - 1] == L'\\'))
        --last;
    return text.substr(first, last - first);
}

template <size_t N>
void appendDate(FixedText<N>& text, const LocalTime& now)
{
    text.appendDecimal(now.year, 4);
    text.appendChar('-');
    text.appendDecimal(now.month, 2);
    text.appendChar('-');
    text.appendDecimal(now.day, 2);
}

}  // namespace

constinit Logger appLogger;

Logger::~Logger()
{
    if (m_stream)
        m_stream->flush();
}

bool Logger::open(StringRef path, bool truncate)
{
    if (m_stream)
        m_stream->flush();
    // The new stream is made before the old one is dropped, but the old one goes either way, so a
    // failed open leaves the logger closed.
    auto opened = std::make_unique<LogFileStream>(path.toWCStr().cStr(), truncate);
    m_stream.reset();
    if (opened->isOpen())
        m_stream = std::move(opened);
    return m_stream != nullptr;
}

bool Logger::openDated(StringRef directory, bool truncate)
{
    const LocalTime now = nowLocalTime();
    // "YYYY-MM-DD_HHMM.log" is 19 characters, within the 23 usable bytes.
    FixedText<24> name;
    appendDate(name, now);
    name.appendChar('_');
    name.appendDecimal(now.hour, 2);
    name.appendDecimal(now.minute, 2);
    name.appendCStr(".log");
    const std::wstring path = trimmedDirectory(directory) + L"\\" + StringRef(name.cStr()).toWString();
    return open(path, truncate);
}

std::wostream& Logger::startLine()
{
    return stream() << timePrefix().cStr();
}

std::wostream& Logger::startDatedLine()
{
    FixedText<16> prefix;
    appendDate(prefix, nowLocalTime());
    prefix.appendChar(' ');
    return stream() << prefix.cStr();
}

std::wostream& Logger::stream()
{
    if (!m_stream)
        return NullStream::instance();
    return *m_stream;
}

// 'hh:mm:ss.mmm ' is 13 characters; the buffer is returned by value and never allocates.
FixedText<24> Logger::timePrefix()
{
    const LocalTime now = nowLocalTime();
    FixedText<24> prefix;
    prefix.appendDecimal(now.hour, 2);
    prefix.appendChar(':');
    prefix.appendDecimal(now.minute, 2);
    prefix.appendChar(':');
    prefix.appendDecimal(now.second, 2);
    prefix.appendChar('.');
    prefix.appendDecimal(now.milliseconds, 3);
    prefix.appendChar(' ');
    return prefix;
}

}  // namespace qv4

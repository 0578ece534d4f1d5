#pragma once
#include <memory>
#include <ostream>

#include "qv4/core/FixedText.h"
#include "qv4/core/LogFileStream.h"
#include "qv4/core/StringRef.h"

namespace qv4 {

// A log file holder. A line is written by asking for a line start, streaming
// wide text into it and ending it with std::endl:
//
//     appLogger.startLine() << L"Connected " << id << std::endl;
//
// A closed logger hands out NullStream, so logging code never tests whether
// a log is open and never fails. Not locked: one thread writes each log.
class Logger {
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens the file for appending, or empties it first when truncate is set,
    // closing the file open before. False, and the logger closed, when the
    // file cannot be opened.
    bool open(StringRef path, bool truncate = false);
    // Opens 'YYYY-MM-DD_HHMM.log', named by the local time, in the directory
    // (trimmed of blanks and control characters and of one trailing slash).
    bool openDated(StringRef directory, bool truncate = false);

    // The stream after the local time prefix 'hh:mm:ss.mmm '.
    std::wostream& startLine();
    // The stream after the local date prefix 'YYYY-MM-DD '.
    std::wostream& startDatedLine();
    // The stream without a prefix, for continuation lines.
    std::wostream& stream();

    // 'hh:mm:ss.mmm ' of the current local time.
    static FixedText<24> timePrefix();

private:
    std::unique_ptr<LogFileStream> m_stream;
};

// The application log.
extern Logger appLogger;

}  // namespace qv4

/*
 * Turns device log records into the cache file's text lines and back, and reads and writes whole
 * cache files through the shared-file helpers. Writing builds the title and every record line into
 * one text that replaces the file; reading splits the file into lines and keeps only those that
 * parse as record lines, so the title line is dropped. A missing file or folder is told apart from
 * one that could not be read.
 */
#include "ZelHost/LogCacheFile.h"

#include <sstream>

#include "qv4/core/Cp1251.h"
#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "qv4/core/SharedFile.h"
#include "qv4/core/TextCursor.h"

using qv4::decimalText;
using qv4::hexText;

namespace {

using Cursor = qv4::TextCursor<char>;

// System error codes of a file that is not there (winerror.h).
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;

// Plain ASCII for the record lines; the title holds the model name.
std::string toCp1251(const std::wstring& text)
{
    // Each wide character is converted by itself into one byte.
    std::string out;
    out.reserve(text.size());
    for (wchar_t unit : text)
        out.push_back(qv4::cp1251FromWide(unit));
    return out;
}

bool readHexField(Cursor& c, std::uint32_t& value, const char* delimiter)
{
    Cursor field;
    // Fails when the delimiter does not follow; on success the cursor stands after the delimiter.
    return c.readUntil(field, delimiter) && field.parseHexField(value) && c.skipLiteral(delimiter);
}

bool readHexField(Cursor& c, std::uint8_t& value, const char* delimiter)
{
    Cursor field;
    return c.readUntil(field, delimiter) && field.parseHexField(value) && c.skipLiteral(delimiter);
}

std::string cacheFileText(const std::wstring& title, const std::deque<DeviceLogRecord>& records)
{
    // Every line, the title's included, ends in CR LF.
    std::string text = toCp1251(title) + "\r\n";
    for (const DeviceLogRecord& r : records)
        text += logCacheLine(r) + "\r\n";
    return text;
}

} // namespace

std::wstring logCacheFileName(std::uint32_t serial)
{
    return L"ZL" + hexText(serial) + L".log";
}

std::string logCacheLine(const DeviceLogRecord& r)
{
    const std::wstring line = qv4::format(
        L"|%1|%2|%3|[%4]|%5|%6|(%7;%8)|", hexText(r.m_key), decimalText(r.m_absTime), decimalText(r.timeWord()),
        decimalText(static_cast<std::uint32_t>(r.eventCode())), hexText(r.flags()),
        decimalText(static_cast<std::uint32_t>(r.sequence())), hexText(r.param32(0)), hexText(r.param32(4)));
    return toCp1251(line);
}

bool parseLogCacheLine(std::string_view line, DeviceLogRecord& record)
{
    // getline splits on LF only, so a CR LF line keeps its CR.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    Cursor c(line.data(), line.data() + line.size());
    std::uint32_t key = 0, timeWord = 0, low = 0, high = 0;
    std::int64_t absTime = 0;
    std::uint8_t code = 0, flags = 0;
    std::uint16_t sequence = 0;
    // Each field must follow in order and nothing may remain after the last ")|"; any mismatch
    // rejects the whole line.
    const bool matched = c.skipChar('|') && readHexField(c, key, "|") && c.parseInt64(absTime) &&
                         c.skipChar('|') && c.parseUInt32(timeWord) && c.skipLiteral("|[") &&
                         c.parseUInt8(code) && c.skipLiteral("]|") && readHexField(c, flags, "|") &&
                         c.parseUInt16(sequence) && c.skipLiteral("|(") && readHexField(c, low, ";") &&
                         readHexField(c, high, ")|") && c.isEmpty();
    if (!matched)
        return false;
    // Bytes 0-3 hold the time word, 4-5 the sequence, 6 the code, 7 the flags, 8-15 the two
    // parameter words, all little-endian.
    DeviceLogRecord r;
    writeLe32(&r.m_bytes[0], timeWord);
    writeLe16(&r.m_bytes[4], sequence);
    r.m_bytes[6] = code;
    r.m_bytes[7] = flags;
    writeLe32(&r.m_bytes[8], low);
    writeLe32(&r.m_bytes[12], high);
    r.m_absTime = absTime;
    r.m_key = static_cast<std::int32_t>(key);
    // record is changed only on success; a rejected line leaves it as it was.
    record = r;
    return true;
}

LogCacheRead readLogCacheFile(const std::wstring& path, std::deque<DeviceLogRecord>& records, int waitMs)
{
    std::string text;
    const std::uint32_t error = qv4::readFileContent(path, text, waitMs);
    // Only "file not found" and "path not found" mean absent; any other nonzero error makes the
    // file unreadable.
    if (error == kErrorFileNotFound || error == kErrorPathNotFound)
        return LogCacheRead::kAbsent;
    if (error != 0)
        return LogCacheRead::kUnreadable;
    std::istringstream in(text);
    std::string line;
    DeviceLogRecord record;
    // Lines that do not parse are skipped; records are appended to what the deque already holds.
    while (std::getline(in, line)) {
        if (parseLogCacheLine(line, record))
            records.push_back(record);
    }
    return LogCacheRead::kRead;
}

bool writeLogCacheFile(const std::wstring& path, const std::wstring& title,
                       const std::deque<DeviceLogRecord>& records, int waitMs)
{
    // Success only when the replace reports error 0.
    return qv4::replaceFileContent(path, cacheFileText(title, records), waitMs) == 0;
}

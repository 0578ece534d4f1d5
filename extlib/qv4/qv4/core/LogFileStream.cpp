/*
 * Turns wide stream output into Windows-1251 bytes in a pending buffer and writes them to a file
 * opened for appending. Single characters reach FileBuffer through overflow and runs through
 * xsputn. Both encode into m_pending and call writePending at a newline or once 4096 bytes wait;
 * sync and the destructor write whatever remains. The imbued ctype makes narrow text inserted into
 * the wide stream widen through the same code page.
 */
#include "qv4/core/LogFileStream.h"

#include <locale>

#include <windows.h>

#include "qv4/core/Cp1251.h"

namespace qv4 {

namespace {

// Bytes held back before a line is complete, at most.
constexpr size_t kMaxPending = 4096;

// Widens narrow text streamed into the log as Windows-1251.
class Cp1251Ctype : public std::ctype<wchar_t> {
protected:
    wchar_t do_widen(char c) const override { return cp1251ToWide(c); }

    const char* do_widen(const char* begin, const char* end, wchar_t* out) const override
    {
        for (; begin != end; ++begin)
            *out++ = cp1251ToWide(*begin);
        return end;
    }
};

HANDLE openForAppending(const wchar_t* path, bool truncate)
{
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (truncate) {
        // Emptying is a separate CREATE_ALWAYS open that is closed at once, and its failure is
        // returned as the invalid handle.
        HANDLE emptied = CreateFileW(path, GENERIC_WRITE, kShare, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
        if (emptied == INVALID_HANDLE_VALUE)
            return emptied;
        CloseHandle(emptied);
    }
    // With append access alone every write goes to the current end of the file.
    return CreateFileW(path, FILE_APPEND_DATA | SYNCHRONIZE, kShare, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool isHighSurrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

// The base starts without a buffer because m_buffer is built only after the base; init attaches it
// once it exists.
LogFileStream::LogFileStream(const wchar_t* path, bool truncate) : std::wostream(nullptr), m_buffer(path, truncate)
{
    init(&m_buffer);
    // The new locale copies the global one with only the ctype<wchar_t> facet replaced, and it
    // owns the new facet.
    imbue(std::locale(std::locale(), new Cp1251Ctype));
    if (!m_buffer.isOpen())
        setstate(std::ios_base::badbit);
}

LogFileStream::~LogFileStream() = default;

LogFileStream::FileBuffer::FileBuffer(const wchar_t* path, bool truncate) : m_file(openForAppending(path, truncate))
{
}

LogFileStream::FileBuffer::~FileBuffer()
{
    // A last line without '\n' is written before the handle closes.
    writePending();
    if (isOpen())
        CloseHandle(m_file);
}

bool LogFileStream::FileBuffer::isOpen() const
{
    return m_file != INVALID_HANDLE_VALUE;
}

LogFileStream::FileBuffer::int_type LogFileStream::FileBuffer::overflow(int_type c)
{
    // EOF carries no character and only asks for nothing to be put; not_eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const wchar_t unit = traits_type::to_char_type(c);
    encode(unit);
    if (unit == L'\n' || m_pending.size() >= kMaxPending)
        writePending();
    return c;
}

std::streamsize LogFileStream::FileBuffer::xsputn(const wchar_t* text, std::streamsize count)
{
    bool lineEnded = false;
    for (std::streamsize i = 0; i < count; ++i) {
        encode(text[i]);
        lineEnded = lineEnded || text[i] == L'\n';
    }
    if (lineEnded || m_pending.size() >= kMaxPending)
        writePending();
    // All count characters are reported as taken even when the write fails, which keeps the stream
    // good.
    return count;
}

int LogFileStream::FileBuffer::sync()
{
    writePending();
    return 0;
}

void LogFileStream::FileBuffer::encode(wchar_t unit)
{
    // A surrogate pair is one character outside the code page: one '?'.
    const bool secondHalf = m_afterHighSurrogate && isLowSurrogate(unit);
    // The high unit goes through cp1251FromWide, and the flag makes the low unit right after it be
    // skipped, so a pair yields one byte.
    m_afterHighSurrogate = isHighSurrogate(unit);
    if (secondHalf)
        return;
    // L"ok\n" becomes the four bytes 'o', 'k', CR, LF.
    if (unit == L'\n')
        m_pending += "\r\n";
    else
        m_pending += cp1251FromWide(unit);
}

// A failed write drops its bytes but keeps the stream good, so that the lines
// after it are still tried.
void LogFileStream::FileBuffer::writePending()
{
    if (!isOpen()) {
        m_pending.clear();
        return;
    }
    size_t done = 0;
    // WriteFile may take fewer bytes than asked, so the loop resumes at done; a failure or a
    // zero-byte write ends it.
    while (done < m_pending.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(m_pending.size() - done);
        if (!WriteFile(m_file, m_pending.data() + done, chunk, &written, nullptr) || written == 0)
            break;
        done += written;
    }
    // Cleared even after a partial write, so one failed write never holds back later lines.
    m_pending.clear();
}

}  // namespace qv4

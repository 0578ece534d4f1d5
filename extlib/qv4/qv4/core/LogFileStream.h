#pragma once
#include <ostream>
#include <streambuf>
#include <string>

namespace qv4 {

// A wide output stream into a log file, written as Windows-1251 bytes by a
// table of our own: a character the code page lacks becomes '?', so the
// stream never fails on text and no later line is lost. Each '\n' is written
// as CR LF and ends a line, which goes to the file at once. Narrow text
// streamed in is read as Windows-1251 too.
//
// The file is opened through its wide path for appending (optionally emptied
// first) and shared for reading and writing, so other programs can read the
// log while it grows and two streams on one file add whole lines.
class LogFileStream : public std::wostream {
public:
    LogFileStream(const wchar_t* path, bool truncate);
    ~LogFileStream() override;
    LogFileStream(const LogFileStream&) = delete;
    LogFileStream& operator=(const LogFileStream&) = delete;

    bool isOpen() const { return m_buffer.isOpen(); }

private:
    class FileBuffer : public std::wstreambuf {
    public:
        FileBuffer(const wchar_t* path, bool truncate);
        ~FileBuffer() override;
        bool isOpen() const;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const wchar_t* text, std::streamsize count) override;
        int sync() override;

    private:
        void encode(wchar_t unit);
        void writePending();

        void* m_file;             // the file HANDLE
        std::string m_pending;    // encoded bytes not yet written
        bool m_afterHighSurrogate = false;
    };

    FileBuffer m_buffer;
};

}  // namespace qv4

#pragma once
#include <ostream>
#include <streambuf>

namespace qv4 {

// A wide stream that swallows everything: its buffer has no room, so the first
// output turns the stream bad and every later output is ignored. One instance
// serves the whole process; only its error state ever changes, so any thread
// may write to it.
class NullStream : public std::wostream {
public:
    class NullBuffer : public std::wstreambuf {
    public:
        ~NullBuffer() override;
    };

    static NullStream& instance();

private:
    NullStream();

    NullBuffer m_buffer;
};

}  // namespace qv4

#pragma once
// A NUL-terminated text of one character width that either borrows the
// caller's text or owns a buffer allocated with new[].
#include <algorithm>
#include <cstdint>
#include <utility>

namespace qv4 {

template <typename Char>
class TextCursor;

template <typename Char>
class CStrHolder {
public:
    CStrHolder() = default;

    static CStrHolder borrow(const Char* text, uint64_t length) { return CStrHolder(text, length, false); }
    // Takes over a buffer from new[] that holds length characters and a NUL.
    static CStrHolder adopt(Char* buffer, uint64_t length) { return CStrHolder(buffer, length, buffer != nullptr); }

    CStrHolder(CStrHolder&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_length(std::exchange(other.m_length, 0)),
          m_owned(std::exchange(other.m_owned, false))
    {
    }
    CStrHolder& operator=(CStrHolder&& other) noexcept
    {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_length = std::exchange(other.m_length, 0);
            m_owned = std::exchange(other.m_owned, false);
        }
        return *this;
    }
    CStrHolder(const CStrHolder&) = delete;
    CStrHolder& operator=(const CStrHolder&) = delete;
    ~CStrHolder() { release(); }

    const Char* data() const { return m_data; }
    uint64_t length() const { return m_length; }
    bool owned() const { return m_owned; }

    const Char* cStr() const
    {
        static constexpr Char empty[1] = {};
        return m_data ? m_data : empty;
    }

    // The text as a cursor; the empty cursor for null data. Callers include TextCursor.h.
    TextCursor<Char> range() const { return TextCursor<Char>(m_data, m_data + m_length); }

    // Cuts the text to pos characters; a borrowed text is copied first and left untouched.
    void truncate(uint64_t pos)
    {
        if (pos >= m_length)
            return;
        if (!m_owned) {
            Char* copy = new Char[pos + 1];
            std::copy(m_data, m_data + pos, copy);
            m_data = copy;
            m_owned = true;
        }
        // The buffer is our own allocation, so writing through it is sound.
        const_cast<Char*>(m_data)[pos] = Char();
        m_length = pos;
    }

private:
    CStrHolder(const Char* data, uint64_t length, bool owned) : m_data(data), m_length(length), m_owned(owned) {}

    void release()
    {
        if (m_owned)
            delete[] m_data;
    }

    const Char* m_data = nullptr;
    uint64_t m_length = 0;
    bool m_owned = false;
};

} // namespace qv4

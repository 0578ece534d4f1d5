#pragma once
// A narrow text buffer of fixed capacity N that never allocates. It holds up
// to N - 1 characters, always NUL-terminated; the last byte keeps the number
// of free text bytes, and when the text is full that byte (now 0) is also its
// terminator. Appends that do not fit are dropped without a report.
#include <cstddef>
#include <cstdint>

namespace qv4 {

template <size_t N>
class FixedText {
    static_assert(N >= 2 && N <= 256, "the free count must fit in the last byte");

public:
    FixedText()
    {
        m_bytes[0] = '\0';
        m_bytes[N - 1] = static_cast<char>(N - 1);
    }

    const char* cStr() const { return m_bytes; }
    size_t freeCount() const { return static_cast<uint8_t>(m_bytes[N - 1]); }
    size_t length() const { return N - 1 - freeCount(); }

    void appendChar(char c)
    {
        const size_t free = freeCount();
        if (c == '\0' || free == 0)
            return;
        const size_t pos = length();
        m_bytes[pos] = c;
        m_bytes[N - 1] = static_cast<char>(free - 1);
        if (pos + 1 < N - 1)
            m_bytes[pos + 1] = '\0';
    }

    // Returns the new length.
    size_t appendCStr(const char* text)
    {
        while (*text != '\0' && freeCount() > 0)
            appendChar(*text++);
        return length();
    }

    // Zero-padded on the left to minWidth digits; cut at the tail when full.
    void appendDecimal(uint32_t value, uint64_t minWidth)
    {
        char digits[10];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (uint64_t pad = count; pad < minWidth && freeCount() > 0; ++pad)
            appendChar('0');
        while (count > 0)
            appendChar(digits[--count]);
    }

    void appendHex2(uint8_t byte)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        appendChar(kDigits[byte >> 4]);
        appendChar(kDigits[byte & 0x0F]);
    }

private:
    char m_bytes[N];
};

} // namespace qv4

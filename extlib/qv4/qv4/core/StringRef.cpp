/*
 * Implements StringRef's queries and conversions over narrow or wide text that is either
 * NUL-terminated, with its length found by scanning, or counted by m_length. A null data pointer
 * reads as empty. A same-width conversion of terminated text is borrowed. Counted text is copied
 * with a terminator added. A cross-width conversion goes through the ANSI code page functions, and
 * the holder adopts their buffer.
 */
#include "qv4/core/StringRef.h"

#include "qv4/core/CodePage.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace qv4 {

namespace {

template <typename Char>
CStrHolder<Char> copyOf(const Char* text, uint64_t length)
{
    // One extra element holds the terminator; the length handed to the holder excludes it.
    Char* buffer = new Char[length + 1];
    std::copy(text, text + length, buffer);
    buffer[length] = Char();
    return CStrHolder<Char>::adopt(buffer, length);
}

// Sign-extends c from a byte, then truncates it to the character width.
template <typename Char>
bool sameChar(Char textChar, char c)
{
    return textChar == static_cast<Char>(static_cast<int>(static_cast<signed char>(c)));
}

template <typename Char>
uint64_t textLengthOf(const StringRef& ref)
{
    if (!ref.isNulTerminated())
        return ref.length();
    const Char* text = static_cast<const Char*>(ref.data());
    return std::char_traits<Char>::length(text);
}

template <typename Char>
bool startsWith(const StringRef& ref, char c)
{
    // Terminated text always has at least its terminator to read, so its first character is
    // compared even when empty; an empty terminated text therefore starts with '\0'.
    if (!ref.isNulTerminated() && ref.length() == 0)
        return false;
    return sameChar(*static_cast<const Char*>(ref.data()), c);
}

template <typename Char>
bool endsWith(const StringRef& ref, char c)
{
    const uint64_t length = textLengthOf<Char>(ref);
    if (length == 0)
        return false;
    return sameChar(static_cast<const Char*>(ref.data())[length - 1], c);
}

} // namespace

bool StringRef::isEmpty() const
{
    if (!m_data)
        return true;
    if (!isNulTerminated())
        return m_length == 0;
    // Terminated text is empty when its first character is the terminator; m_length is not
    // consulted then.
    return isWide() ? *wchars() == L'\0' : *chars() == '\0';
}

bool StringRef::startsWithChar(char c) const
{
    if (!m_data)
        return false;
    return isWide() ? startsWith<wchar_t>(*this, c) : startsWith<char>(*this, c);
}

bool StringRef::endsWithChar(char c) const
{
    if (!m_data)
        return false;
    return isWide() ? endsWith<wchar_t>(*this, c) : endsWith<char>(*this, c);
}

CStrHolder<char> StringRef::toCStr() const
{
    if (!m_data)
        return {};
    if (!isWide()) {
        // Already narrow and terminated: passed to borrow with its scanned length instead of being
        // copied.
        if (isNulTerminated())
            return CStrHolder<char>::borrow(chars(), std::strlen(chars()));
        // Counted text may have no terminator, so a terminated copy is made.
        return copyOf(chars(), m_length);
    }
    uint64_t length = 0;
    // Terminated wide text uses the conversion without a count, counted text the one taking
    // m_length; the length the conversion fills in goes to the holder.
    char* converted = isNulTerminated() ? wideToMultiByte(kAnsiCodePage, wchars(), length)
                                        : wideToMultiByte(kAnsiCodePage, wchars(), m_length, length);
    return CStrHolder<char>::adopt(converted, length);
}

CStrHolder<wchar_t> StringRef::toWCStr() const
{
    if (!m_data)
        return {};
    if (isWide()) {
        if (isNulTerminated())
            return CStrHolder<wchar_t>::borrow(wchars(), std::wcslen(wchars()));
        return copyOf(wchars(), m_length);
    }
    uint64_t length = 0;
    wchar_t* converted = isNulTerminated() ? multiByteToWide(kAnsiCodePage, chars(), length)
                                           : multiByteToWide(kAnsiCodePage, chars(), m_length, length);
    return CStrHolder<wchar_t>::adopt(converted, length);
}

std::string StringRef::toString() const
{
    // Narrow text is copied straight into the string; wide text, or a null ref, goes through
    // toCStr.
    if (m_data && !isWide())
        return std::string(chars(), textLengthOf<char>(*this));
    const CStrHolder<char> text = toCStr();
    return std::string(text.cStr(), text.length());
}

std::wstring StringRef::toWString() const
{
    if (m_data && isWide())
        return std::wstring(wchars(), textLengthOf<wchar_t>(*this));
    const CStrHolder<wchar_t> text = toWCStr();
    return std::wstring(text.cStr(), text.length());
}

std::wstring bstrToWstring(const wchar_t* bstr)
{
    // A null pointer gives an empty string; otherwise the text is read up to its first NUL, so the
    // BSTR length prefix is not used.
    return bstr ? std::wstring(bstr) : std::wstring();
}

} // namespace qv4

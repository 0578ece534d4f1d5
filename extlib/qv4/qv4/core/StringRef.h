#pragma once
// A non-owning view over narrow (ANSI code page) or wide (UTF-16) text,
// counted or NUL-terminated. Every text argument in the system is passed as one.
#include "qv4/core/CStrHolder.h"

#include <cstdint>
#include <string>

namespace qv4 {

class Bstr;

class StringRef {
public:
    static constexpr uint32_t kWide = 1;
    static constexpr uint32_t kNulTerminated = 2;

    constexpr StringRef() = default;

    // Conversions for call sites; the named constructors below say the same.
    StringRef(const char* text) : StringRef(fromCStr(text)) {}
    StringRef(const wchar_t* text) : StringRef(fromWCStr(text)) {}
    StringRef(const std::string& text) : StringRef(fromString(text)) {}
    StringRef(const std::wstring& text) : StringRef(fromWString(text)) {}

    static StringRef fromChars(const char* text, uint64_t length) { return {text, length, 0}; }
    static StringRef fromWChars(const wchar_t* text, uint64_t length) { return {text, length, kWide}; }
    static StringRef fromCStr(const char* text) { return {text, 0, kNulTerminated}; }
    static StringRef fromWCStr(const wchar_t* text) { return {text, 0, kWide | kNulTerminated}; }
    static StringRef fromString(const std::string& text) { return fromChars(text.data(), text.size()); }
    static StringRef fromWString(const std::wstring& text) { return fromWChars(text.data(), text.size()); }

    const void* data() const { return m_data; }
    const char* chars() const { return static_cast<const char*>(m_data); }
    const wchar_t* wchars() const { return static_cast<const wchar_t*>(m_data); }
    // In characters; meaningful only for counted text (0 when NUL-terminated).
    uint64_t length() const { return m_length; }
    uint32_t flags() const { return m_flags; }

    bool isWide() const { return (m_flags & kWide) != 0; }
    bool isNulTerminated() const { return (m_flags & kNulTerminated) != 0; }
    bool isEmpty() const;

    // c is sign-extended from a byte before it is compared with a wide unit.
    bool startsWithChar(char c) const;
    bool endsWithChar(char c) const;

    // Borrow a narrow NUL-terminated text as it is; copy or convert anything else.
    CStrHolder<char> toCStr() const;
    CStrHolder<wchar_t> toWCStr() const;
    std::string toString() const;
    std::wstring toWString() const;
    // Null for no text. Defined beside Bstr in the window layer (qv4/nt),
    // so that this library does not depend on COM.
    Bstr toBstr() const;

private:
    constexpr StringRef(const void* data, uint64_t length, uint32_t flags)
        : m_data(data), m_length(length), m_flags(flags)
    {
    }

    const void* m_data = nullptr;
    uint64_t m_length = 0;
    uint32_t m_flags = 0;
};

// The text of a BSTR up to its first NUL (not SysStringLen); empty for null.
std::wstring bstrToWstring(const wchar_t* bstr);

} // namespace qv4

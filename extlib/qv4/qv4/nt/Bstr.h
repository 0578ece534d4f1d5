#pragma once
// Owning holder of one COM string (BSTR).
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <utility>

namespace qv4 {

class Bstr {
public:
    Bstr() = default;
    // Takes over a string the caller owns.
    static Bstr adopt(BSTR text)
    {
        Bstr result;
        result.m_text = text;
        return result;
    }
    Bstr(Bstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_text = std::exchange(other.m_text, nullptr);
        }
        return *this;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { reset(); }

    void reset() { SysFreeString(std::exchange(m_text, nullptr)); }
    // Frees what is held and gives the slot for a COM out-parameter.
    BSTR* put()
    {
        reset();
        return &m_text;
    }
    BSTR detach() { return std::exchange(m_text, nullptr); }

    BSTR get() const { return m_text; }
    explicit operator bool() const { return m_text != nullptr; }
    uint32_t length() const { return SysStringLen(m_text); }
    // Up to the first NUL; empty for a null string.
    std::wstring toWString() const;

private:
    BSTR m_text = nullptr;
};

} // namespace qv4

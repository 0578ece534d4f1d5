/*
 * Converts device names between Windows-1251 bytes and wide text using the qv4 tables. Reading
 * stops at the first zero byte. Writing refuses the whole name rather than store a shortened or
 * altered one.
 */
#include "ZelHost/DeviceNameText.h"

#include "qv4/core/Cp1251.h"

std::wstring deviceNameText(std::string_view bytes)
{
    std::wstring text;
    for (char byte : bytes) {
        if (byte == '\0')
            break;
        text += qv4::cp1251ToWide(byte);
    }
    return text;
}

bool hasControlCharacter(std::wstring_view text)
{
    for (wchar_t unit : text) {
        // DEL (0x7F) counts as a control character along with everything below the space.
        if (unit < L' ' || unit == L'\x7F')
            return true;
    }
    return false;
}

bool deviceNameBytes(std::wstring_view text, std::size_t room, std::string& bytes)
{
    if (hasControlCharacter(text))
        return false;
    std::string converted;
    for (wchar_t unit : text) {
        const char byte = qv4::cp1251FromWide(unit);
        // The table gives '?' for every character it does not hold.
        if (byte == '?' && unit != L'?')
            return false;
        converted += byte;
    }
    // Length is checked only after conversion. Each UTF-16 unit becomes one byte, so room counts
    // units.
    if (converted.size() > room)
        return false;
    // The caller's bytes change only on success.
    bytes = std::move(converted);
    return true;
}

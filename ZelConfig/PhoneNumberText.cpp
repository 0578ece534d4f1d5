/*
 * Turns typed phone-number text into the fixed array of dial characters. Each dial character is
 * stored in order while there is room, separators are skipped, and any other character or an
 * overflow makes the result invalid.
 */
#include "ZelConfig/PhoneNumberText.h"

namespace {

bool isDialChar(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || c == L'#' || c == L'*' || c == L'+';
}

bool isSeparator(wchar_t c)
{
    return c == L' ' || c == L'(' || c == L')' || c == L'-';
}

} // namespace

bool parsePhoneNumberText(std::wstring_view text, DialChars& dial)
{
    dial.fill(0);
    bool valid = true;
    std::size_t count = 0;
    for (wchar_t c : text) {
        if (isDialChar(c)) {
            if (count < dial.size())
                dial[count] = static_cast<char>(c);
            else
                valid = false;
            // count keeps growing after the array is full, so every later dial character fails
            // without being written.
            ++count;
        } else if (!isSeparator(c)) {
            valid = false;
        }
    }
    return valid;
}

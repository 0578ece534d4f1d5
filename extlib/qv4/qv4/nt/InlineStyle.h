#pragma once
// Reading and editing an element's inline style text (its cssText) as text.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv4 {

// Both ranges point into the searched text. A declaration that was not found
// has a null name range.
struct StyleDeclaration {
    std::wstring_view name;
    std::wstring_view value;

    bool found() const { return name.data() != nullptr; }
};

bool isStyleNameChar(wchar_t c);

// Skips characters 1 to 32 and comments ("/*" up to the next "*/", or to the
// end when unterminated) from pos; gives the position after them.
size_t skipStyleFiller(std::wstring_view text, size_t pos);

// The declaration of the property named exactly name (case-sensitive). Its
// value is trimmed of characters 1 to 32; a value ends at a ";" or a comment
// outside quotes, or at the end of the text.
StyleDeclaration findStyleDeclaration(std::wstring_view text, std::wstring_view name);

// Sets the property's value in cssText. A missing property is appended as
// ";name:value"; only the value's range of a present one is replaced.
// False when the property already has exactly that value (text unchanged).
bool setStyleDeclaration(std::wstring& cssText, std::wstring_view name, std::wstring_view value);

} // namespace qv4

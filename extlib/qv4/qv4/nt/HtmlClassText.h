#pragma once
// Text edits of an element's class attribute.
#include <string>
#include <string_view>

namespace qv4 {

// The first blank-separated word of classText equal to name (case-sensitive;
// name is taken as it is, blanks inside it included), as a range into
// classText; empty when there is none.
std::wstring_view findClassWord(std::wstring_view classText, std::wstring_view name);

// Replaces range, which points into text, by replacement.
void replaceRange(std::wstring& text, std::wstring_view range, std::wstring_view replacement);

// Erases every occurrence of part from text, searching on from each erase
// position; an empty part changes nothing.
void removeAllOccurrences(std::wstring& text, std::wstring_view part);

} // namespace qv4

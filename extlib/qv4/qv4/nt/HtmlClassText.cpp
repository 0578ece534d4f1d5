/*
 * Searches and edits class attribute text in place. findClassWord returns a view into the searched
 * text, which replaceRange can then use as the range to replace.
 */
#include "qv4/nt/HtmlClassText.h"

namespace qv4 {

namespace {

bool isFiller(wchar_t c)
{
    return c >= 1 && c <= 32;
}

} // namespace

std::wstring_view findClassWord(std::wstring_view classText, std::wstring_view name)
{
    size_t pos = 0;
    while (true) {
        // Control characters and blanks (1 to 32) before a word are skipped.
        while (pos < classText.size() && isFiller(classText[pos]))
            ++pos;
        if (pos >= classText.size())
            return {};
        const std::wstring_view rest = classText.substr(pos);
        if (!name.empty() && rest.starts_with(name) && (rest.size() == name.size() || rest[name.size()] == L' '))
            return rest.substr(0, name.size());
        // Only a blank (not a tab) separates words here.
        pos = classText.find(L' ', pos);
        if (pos == std::wstring_view::npos)
            return {};
    }
}

void replaceRange(std::wstring& text, std::wstring_view range, std::wstring_view replacement)
{
    // The offset comes from the range's address, so text must not have changed since the range was
    // taken.
    text.replace(static_cast<size_t>(range.data() - text.data()), range.size(), replacement);
}

void removeAllOccurrences(std::wstring& text, std::wstring_view part)
{
    if (part.empty())
        return;
    size_t pos = text.find(part);
    while (pos != std::wstring::npos) {
        text.erase(pos, part.size());
        pos = text.find(part, pos);
    }
}

} // namespace qv4

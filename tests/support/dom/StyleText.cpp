/*
 * Splits inline style text into trimmed, non-empty declarations and reads a declaration's name and
 * value on either side of its first colon. Trimming removes only spaces, tabs, carriage returns
 * and line feeds.
 */
#include "support/dom/StyleText.h"

#include "support/dom/Node.h"

namespace fakedom {

std::wstring trimmedStyleText(std::wstring_view text)
{
    const size_t begin = text.find_first_not_of(L" \t\r\n");
    if (begin == std::wstring_view::npos)
        return {};
    const size_t end = text.find_last_not_of(L" \t\r\n");
    // A non-blank character exists here, so end is at least begin.
    return std::wstring(text.substr(begin, end - begin + 1));
}

std::vector<std::wstring> styleDeclarations(std::wstring_view css)
{
    std::vector<std::wstring> declarations;
    size_t start = 0;
    // The "<=" reads the text after the last ';'. Example: "a:1;" gives "a:1"; the empty piece at
    // 4 is skipped, then start reaches 5 and the loop ends.
    while (start <= css.size()) {
        size_t end = css.find(L';', start);
        if (end == std::wstring_view::npos)
            end = css.size();
        if (std::wstring declaration = trimmedStyleText(css.substr(start, end - start)); !declaration.empty())
            declarations.push_back(std::move(declaration));
        start = end + 1;
    }
    return declarations;
}

bool declares(std::wstring_view declaration, std::wstring_view name)
{
    const size_t colon = declaration.find(L':');
    // Only the first colon splits, so a value such as "'a:b'" stays whole.
    return colon != std::wstring_view::npos && equalsNoCase(trimmedStyleText(declaration.substr(0, colon)), name);
}

std::wstring declaredValue(std::wstring_view declaration)
{
    const size_t colon = declaration.find(L':');
    return colon == std::wstring_view::npos ? std::wstring() : trimmedStyleText(declaration.substr(colon + 1));
}

} // namespace fakedom

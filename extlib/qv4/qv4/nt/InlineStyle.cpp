#include "qv4/nt/InlineStyle.h"

#include <algorithm>

namespace qv4 {

namespace {

bool isFiller(wchar_t c)
{
    return c >= 1 && c <= 32;
}

bool startsCommentAt(std::wstring_view text, size_t pos)
{
    return text.substr(pos).starts_with(L"/*");
}

// Gives the position after the quoted run that starts at pos.
size_t skipQuoted(std::wstring_view text, size_t pos)
{
    const size_t close = text.find(text[pos], pos + 1);
    return close == std::wstring_view::npos ? text.size() : close + 1;
}

// The end of the declaration that goes on at pos: its ";" outside quotes and
// comments, or the end of the text.
size_t declarationEnd(std::wstring_view text, size_t pos)
{
    while (pos < text.size()) {
        const wchar_t c = text[pos];
        if (c == L';')
            return pos;
        if (c == L'"' || c == L'\'')
            pos = skipQuoted(text, pos);
        else if (startsCommentAt(text, pos))
            pos = skipStyleFiller(text, pos);
        else
            ++pos;
    }
    return pos;
}

// A value ends at its declaration's end or at a comment before it.
size_t valueEnd(std::wstring_view text, size_t pos, size_t end)
{
    while (pos < end && !startsCommentAt(text, pos))
        pos = text[pos] == L'"' || text[pos] == L'\'' ? skipQuoted(text, pos) : pos + 1;
    return std::min(pos, end);
}

std::wstring_view trimmed(std::wstring_view value)
{
    while (!value.empty() && isFiller(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && isFiller(value.back()))
        value.remove_suffix(1);
    return value;
}

} // namespace

bool isStyleNameChar(wchar_t c)
{
    return c == L'-' || c == L'_' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

size_t skipStyleFiller(std::wstring_view text, size_t pos)
{
    while (pos < text.size()) {
        if (isFiller(text[pos])) {
            ++pos;
        } else if (startsCommentAt(text, pos)) {
            const size_t close = text.find(L"*/", pos + 2);
            pos = close == std::wstring_view::npos ? text.size() : close + 2;
        } else {
            break;
        }
    }
    return pos;
}

StyleDeclaration findStyleDeclaration(std::wstring_view text, std::wstring_view name)
{
    size_t pos = 0;
    while (pos < text.size()) {
        pos = skipStyleFiller(text, pos);
        const size_t nameStart = pos;
        while (pos < text.size() && isStyleNameChar(text[pos]))
            ++pos;
        const std::wstring_view foundName = text.substr(nameStart, pos - nameStart);
        pos = skipStyleFiller(text, pos);
        if (pos >= text.size())
            break;
        if (text[pos] != L':') {
            // A stray character or a declaration without a colon is dropped.
            pos = declarationEnd(text, pos);
        } else {
            const size_t valueStart = skipStyleFiller(text, pos + 1);
            pos = declarationEnd(text, valueStart);
            const size_t stop = valueEnd(text, valueStart, pos);
            const std::wstring_view value = trimmed(text.substr(valueStart, stop - valueStart));
            // An empty value keeps its place: where it would start.
            if (foundName == name)
                return {foundName, value.empty() ? text.substr(valueStart, 0) : value};
        }
        if (pos < text.size())
            ++pos;  // the ";"
    }
    return {};
}

bool setStyleDeclaration(std::wstring& cssText, std::wstring_view name, std::wstring_view value)
{
    const StyleDeclaration found = findStyleDeclaration(cssText, name);
    if (!found.found()) {
        cssText += L';';
        cssText += name;
        cssText += L':';
        cssText += value;
        return true;
    }
    if (found.value == value)
        return false;
    const size_t at = static_cast<size_t>(found.value.data() - cssText.data());
    cssText.replace(at, found.value.size(), value);
    return true;
}

} // namespace qv4

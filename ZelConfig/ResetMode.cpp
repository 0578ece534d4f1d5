/*
 * Picks the reset mode from the URL by cutting out the identifier-like word after "op=" and
 * comparing it exactly with the three known words.
 */
#include "ZelConfig/ResetMode.h"

namespace {

bool isAsciiLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool startsWord(wchar_t c)
{
    return isAsciiLetter(c) || c == L'_';
}

bool continuesWord(wchar_t c)
{
    return startsWord(c) || (c >= L'0' && c <= L'9');
}

} // namespace

std::wstring_view resetOperationWord(std::wstring_view url)
{
    const size_t query = url.find(L"html?");
    if (query == std::wstring_view::npos)
        return {};
    // The search starts at the query, so any "op=" before "html?" is ignored.
    const size_t op = url.find(L"op=", query);
    if (op == std::wstring_view::npos)
        return {};
    const size_t begin = op + 3;
    // The word must start right after "op=": "x.html?op=rfact&y=1" gives "rfact", while
    // "x.html?op=1a" gives nothing.
    if (begin >= url.size() || !startsWord(url[begin]))
        return {};
    // The first character has already passed the check, so the scan starts one after it.
    size_t end = begin + 1;
    while (end < url.size() && continuesWord(url[end]))
        ++end;
    return url.substr(begin, end - begin);
}

ResetMode resetModeFromUrl(std::wstring_view url)
{
    const std::wstring_view word = resetOperationWord(url);
    if (word == L"reset")
        return kResetRestart;
    if (word == L"rconn")
        return kResetConnection;
    if (word == L"rfact")
        return kResetFactory;
    return kResetNone;
}

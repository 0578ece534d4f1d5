/*
 * Wraps MultiByteToWideChar and WideCharToMultiByte in the two-call pattern. A first call with no
 * buffer measures the output, and a second fills a new[] buffer one element longer. The terminator
 * is then placed after what was actually written. A zero count or a failed measurement gives a
 * fresh empty text rather than null, so null comes back only for null input. The overloads without
 * a count measure the input with strlen or wcslen and forward to the counted ones.
 */
#include "qv4/core/CodePage.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

namespace qv4 {

namespace {

// The Win32 calls count in int; longer texts are cut to what they accept.
int win32Count(uint64_t count)
{
    return static_cast<int>(std::min<uint64_t>(count, INT_MAX));
}

template <typename Char>
Char* emptyText(uint64_t& outLength)
{
    outLength = 0;
    // The value-initialised array holds a single NUL, so callers can still delete[] it and read it
    // as an empty string.
    return new Char[1]();
}

} // namespace

wchar_t* multiByteToWide(unsigned codePage, const char* text, uint64_t byteCount, uint64_t& outLength)
{
    outLength = 0;
    if (!text)
        return nullptr;
    const int count = win32Count(byteCount);
    if (count == 0)
        return emptyText<wchar_t>(outLength);
    const int needed = MultiByteToWideChar(codePage, 0, text, count, nullptr, 0);
    if (needed <= 0)
        return emptyText<wchar_t>(outLength);
    wchar_t* result = new wchar_t[needed + 1];
    const int written = MultiByteToWideChar(codePage, 0, text, count, result, needed);
    // The second call may write fewer units than measured, or return 0 on failure. Clamping at
    // zero keeps the terminator index inside the buffer, and a failure then yields an empty text.
    result[std::max(written, 0)] = L'\0';
    outLength = static_cast<uint64_t>(std::max(written, 0));
    return result;
}

wchar_t* multiByteToWide(unsigned codePage, const char* text, uint64_t& outLength)
{
    return multiByteToWide(codePage, text, text ? std::strlen(text) : 0, outLength);
}

char* wideToMultiByte(unsigned codePage, const wchar_t* text, uint64_t unitCount, uint64_t& outLength)
{
    outLength = 0;
    if (!text)
        return nullptr;
    const int count = win32Count(unitCount);
    if (count == 0)
        return emptyText<char>(outLength);
    const int needed = WideCharToMultiByte(codePage, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return emptyText<char>(outLength);
    char* result = new char[needed + 1];
    const int written = WideCharToMultiByte(codePage, 0, text, count, result, needed, nullptr, nullptr);
    result[std::max(written, 0)] = '\0';
    outLength = static_cast<uint64_t>(std::max(written, 0));
    return result;
}

char* wideToMultiByte(unsigned codePage, const wchar_t* text, uint64_t& outLength)
{
    return wideToMultiByte(codePage, text, text ? std::wcslen(text) : 0, outLength);
}

} // namespace qv4

/*
 * Expands a wide pattern into a new string by scanning for '%' and copying the literal text
 * between directives in one append each. Each directive looks up its argument through the selected
 * lambda, and appendArgument writes that argument, padded on the left when a fill run set a width.
 */
#include "qv4/core/Format.h"

#include <algorithm>
#include <cwchar>

namespace qv4 {

namespace {

// The argument's text as wide characters up to its first NUL.
std::wstring argumentText(const StringRef& arg)
{
    std::wstring text = arg.toWString();
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos)
        text.resize(nul);
    return text;
}

void appendArgument(std::wstring& out, const StringRef& arg, size_t width, wchar_t fill)
{
    if (arg.isWide()) {
        // Wide text is appended in place, without a temporary copy.
        const wchar_t* text = arg.wchars();
        size_t length = 0;
        if (text) {
            // The length stops at the first NUL within the argument's own length, as argumentText
            // does for narrow text; a null pointer counts as empty and is still padded to the
            // width.
            const size_t limit = arg.isNulTerminated() ? std::wcslen(text) : arg.length();
            length = std::find(text, text + limit, L'\0') - text;
        }
        if (length < width)
            out.append(width - length, fill);
        out.append(text ? text : L"", length);
        return;
    }
    const std::wstring text = argumentText(arg);
    if (text.size() < width)
        out.append(width - text.size(), fill);
    out += text;
}

} // namespace

std::wstring formatArray(const wchar_t* pattern, const StringRef* const* args, int n)
{
    std::wstring out;
    if (!pattern)
        return out;
    // A negative n counts as no arguments, so every reference in the pattern is dropped.
    const size_t argCount = static_cast<size_t>(std::max(n, 0));
    out.reserve(std::wcslen(pattern) + 16 * argCount);

    auto selected = [&](wchar_t c) -> const StringRef* {
        if (c < L'1' || c > L'9' || static_cast<size_t>(c - L'1') >= argCount)
            return nullptr;
        return args[c - L'1'];
    };

    const wchar_t* literal = pattern;
    const wchar_t* p = pattern;
    while (*p != L'\0') {
        if (*p != L'%') {
            ++p;
            continue;
        }
        out.append(literal, p);
        const wchar_t c = p[1];
        if (c == L'\0')
            return out;
        if (c == L'%') {
            out += L'%';
            p += 2;
        } else if (c == L'0' || c == L'_') {
            // For "%002", runEnd stops at '2', two characters past p, so the width is runEnd - p =
            // 3, one more than the zeros.
            const wchar_t* runEnd = p + 1;
            while (*runEnd == c)
                ++runEnd;
            if (*runEnd == L'\0')
                return out;
            if (const StringRef* arg = selected(*runEnd))
                appendArgument(out, *arg, static_cast<size_t>(runEnd - p), c == L'0' ? L'0' : L' ');
            // p moves past the argument digit even when selected gives null, so a reference to a
            // missing argument drops the whole directive.
            p = runEnd + 1;
        } else {
            if (const StringRef* arg = selected(c))
                appendArgument(out, *arg, 0, L' ');
            p += 2;
        }
        literal = p;
    }
    out.append(literal, p);
    return out;
}

} // namespace qv4

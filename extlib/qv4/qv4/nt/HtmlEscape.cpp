/*
 * Converts plain text to HTML markup one character at a time.
 */
#include "qv4/nt/HtmlEscape.h"

#include "qv4/core/StringRef.h"

namespace qv4 {

void appendHtmlEscaped(std::wstring& out, const StringRef& text)
{
    bool nextBlankIsNbsp = true;
    for (wchar_t c : text.toWString()) {
        switch (c) {
        case L'\n':
            out += L"<br />";
            break;
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L' ':
            out += nextBlankIsNbsp ? L"&nbsp;" : L" ";
            // The flag alternates only on blanks, so "a b c" gives "a&nbsp;b c", and two blanks in
            // a row give "&nbsp;" followed by a plain blank.
            nextBlankIsNbsp = !nextBlankIsNbsp;
            break;
        case L'\0':
            break;
        default:
            out += c;
        }
    }
}

} // namespace qv4

/*
 * Appends to out without clearing it, so cells chain; tag is written as given, unescaped.
 */
#include "ZelConfig/HtmlTableCell.h"

#include "qv4/nt/HtmlEscape.h"

void appendTableCell(std::wstring& out, const wchar_t* tag, const qv4::StringRef& text)
{
    out += L'<';
    out += tag;
    if (text.isEmpty()) {
        out += L" />";
        return;
    }
    out += L'>';
    qv4::appendHtmlEscaped(out, text);
    out += L"</";
    out += tag;
    out += L'>';
}

#include "ZelConfig/InnerHtmlWrite.h"

#include <cstdint>

#include "qv4/core/NumberText.h"

namespace {

// The attribute that holds a digest of the HTML the program wrote last.
constexpr wchar_t kWrittenAttribute[] = L"data-written";

// 64-bit FNV-1a over the UTF-16 code units: a digest keeps the mark short
// where a whole event log would double the page.
std::wstring digestOf(const std::wstring& html)
{
    std::uint64_t digest = 0xCBF29CE484222325ull;
    for (const wchar_t unit : html) {
        digest ^= static_cast<std::uint16_t>(unit);
        digest *= 0x100000001B3ull;
    }
    return qv4::hexText(digest);
}

} // namespace

void setInnerHtmlWhenChanged(const qv4::NtHtmlElement& element, const std::wstring& html)
{
    if (!element)
        return;
    const std::wstring digest = digestOf(html);
    if (element.getAttribute(kWrittenAttribute) == digest)
        return;
    if (SUCCEEDED(element.setInnerHtml(html)))
        element.setAttribute(kWrittenAttribute, digest);
}

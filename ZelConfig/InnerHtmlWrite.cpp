#include "ZelConfig/InnerHtmlWrite.h"

#include <cstdint>

#include "ZelConfig/Digest64.h"
#include "qv4/core/NumberText.h"

namespace {

// The attribute that holds a digest of the HTML the program wrote last.
constexpr wchar_t kWrittenAttribute[] = L"data-written";

// A digest keeps the mark short where a whole event log would double the
// page.
std::wstring digestOf(const std::wstring& html)
{
    return qv4::hexText(Digest64().addUnits(html).value());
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

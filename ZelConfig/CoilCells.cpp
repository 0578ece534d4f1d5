/*
 * Builds and refreshes coil state cells. coilCell emits a placeholder span whose id is "coil_"
 * plus the address. updateCoilCells later finds each such element, reads the address back from its
 * id and rewrites its contents from the endpoint's cached coils.
 */
#include "ZelConfig/CoilCells.h"

#include "ZelConfig/ElementWalk.h"
#include "ZelConfig/InnerHtmlWrite.h"
#include "ZelConfig/ValueText.h"
#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "qv4/core/TextCursor.h"

namespace {

constexpr wchar_t kCoilPrefix[] = L"coil_";

void updateCoilCell(const ZelEndpoint& endpoint, const qv4::NtHtmlElement& element, const std::wstring& rest)
{
    qv4::TextCursor<wchar_t> cursor(rest.data(), rest.data() + rest.size());
    std::uint16_t n = 0;
    // An id whose rest does not begin with a number that fits 16 bits is left untouched.
    if (!cursor.parseUInt16(n))
        return;
    setInnerHtmlWhenChanged(element, coilStateHtml(endpoint.coils(n, 1), n));
}

} // namespace

std::wstring coilCell(std::uint16_t n)
{
    return qv4::format(L"<span class=\"coil\" id=\"coil_%1\">%2</span>", qv4::decimalText(static_cast<std::uint32_t>(n)),
                       divText(L"?", L"unk"));
}

std::wstring coilStateHtml(const RegisterReadings& coils, std::uint16_t n)
{
    const auto entry = coils.find(n);
    if (entry == coils.end())
        return divText(L"?", L"unk");
    // Any nonzero cached value counts as on.
    return entry->second.value != 0 ? divText(L"1", L"on") : divText(L"0", L"off");
}

void updateCoilCells(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, int endpointId)
{
    const ZelEndpoint endpoint(endpointId);
    forEachElementWithIdPrefix(browser, kCoilPrefix, [&](const qv4::NtHtmlElement& element, const std::wstring& rest) {
        updateCoilCell(endpoint, element, rest);
    });
}

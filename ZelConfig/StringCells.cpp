#include "ZelConfig/StringCells.h"

#include <cstdint>
#include <string>

#include "ZelConfig/ElementWalk.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/InputField.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/TextCursor.h"

namespace {

constexpr wchar_t kStringFieldPrefix[] = L"strf_";

void updateStringField(const ZelEndpoint& endpoint, const qv4::NtHtmlElement& element, const std::wstring& rest)
{
    qv4::TextCursor<wchar_t> cursor(rest.data(), rest.data() + rest.size());
    std::int32_t n = 0;
    if (!cursor.parseInt32(n))
        return;
    const InputField field(element);
    if (!field.isReadOnly()) {
        // The user's text is never replaced by the device's.
        setErrorHighlight(element, !endpoint.stringFits(n, field.value()));
        return;
    }
    if (endpoint.hasString(n) || endpoint.isStringUnsupported(n)) {
        field.setReadOnly(false);
        field.setValue(endpoint.deviceString(n));
    }
}

} // namespace

void updateStringCells(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, int endpointId)
{
    const ZelEndpoint endpoint(endpointId);
    forEachElementWithIdPrefix(browser, kStringFieldPrefix,
                               [&](const qv4::NtHtmlElement& element, const std::wstring& rest) {
                                   updateStringField(endpoint, element, rest);
                               });
}

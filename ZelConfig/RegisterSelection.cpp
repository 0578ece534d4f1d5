#include "ZelConfig/RegisterSelection.h"

#include <string>

#include "qv4/core/TextCursor.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/Variant.h"

namespace {

constexpr std::uint16_t kNoRegister = 0xFFFF;

} // namespace

qv4::NtHtmlElement firstDivWithClass(const qv4::NtHtmlElement& container)
{
    const qv4::ComPtr<IHTMLElementCollection> divs = container.getElementsByTagName(L"div");
    if (!divs)
        return {};
    long count = 0;
    if (FAILED(divs->get_length(&count)))
        return {};
    for (long i = 0; i < count; ++i) {
        qv4::ComPtr<IDispatch> item;
        const qv4::Variant index = qv4::Variant::fromInt32(static_cast<int32_t>(i));
        if (FAILED(divs->item(index.raw(), index.raw(), item.put())) || !item)
            continue;
        const qv4::NtHtmlElement div(item.get());
        if (div && !div.className().empty())
            return div;
    }
    return {};
}

std::uint16_t registerKeyFromId(const qv4::StringRef& id)
{
    const std::wstring text = id.toWString();
    qv4::TextCursor<wchar_t> cursor(text.data(), text.data() + text.size());
    qv4::TextCursor<wchar_t> rest = cursor.afterFirst(L"reg");
    std::uint16_t key = 0;
    if (rest.isNull() || !rest.parseUInt16(key))
        return kNoRegister;
    return key;
}

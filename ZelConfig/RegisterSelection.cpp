/*
 * Helpers that find the first classed div of a container and read a register key back from a cell
 * id.
 */
#include "ZelConfig/RegisterSelection.h"

#include <string>

#include "ZelConfig/ElementCollection.h"
#include "qv4/core/TextCursor.h"
#include "qv4/nt/ComPtr.h"

namespace {

// Returned when no key is found, so a real key of 65535 cannot be told apart from none.
constexpr std::uint16_t kNoRegister = 0xFFFF;

} // namespace

qv4::NtHtmlElement firstDivWithClass(const qv4::NtHtmlElement& container)
{
    const qv4::ComPtr<IHTMLElementCollection> divs = container.getElementsByTagName(L"div");
    long count = 0;
    if (!divs || FAILED(divs->get_length(&count)))
        return {};
    for (long i = 0; i < count; ++i) {
        const qv4::NtHtmlElement div = collectionElementAt(divs, static_cast<int>(i));
        if (div && !div.className().empty())
            return div;
    }
    return {};
}

std::uint16_t registerKeyFromId(const qv4::StringRef& id)
{
    const std::wstring text = id.toWString();
    qv4::TextCursor<wchar_t> cursor(text.data(), text.data() + text.size());
    // afterFirst gives the text after the first "reg": "ireg12_T" leaves "12_T", which is read as
    // 12.
    qv4::TextCursor<wchar_t> rest = cursor.afterFirst(L"reg");
    std::uint16_t key = 0;
    if (rest.isNull() || !rest.parseUInt16(key))
        return kNoRegister;
    return key;
}

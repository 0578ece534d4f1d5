/*
 * Visits document.all by index. A missing collection or a failed length read visits nothing, and
 * an item whose lookup fails or that yields an empty element is skipped.
 */
#include "ZelConfig/PageElements.h"

#include "qv4/nt/Variant.h"

void forEachPageElement(const qv4::NtWebBrowser& browser, const std::function<void(const qv4::NtHtmlElement&)>& visit)
{
    const qv4::ComPtr<IHTMLElementCollection> elements = browser.document().all();
    if (!elements)
        return;
    long count = 0;
    if (FAILED(elements->get_length(&count)))
        return;
    for (int32_t i = 0; i < count; ++i) {
        qv4::ComPtr<IDispatch> item;
        if (FAILED(elements->item(qv4::Variant::fromInt32(i).raw(), qv4::Variant::fromInt32(i).raw(), item.put())))
            continue;
        const qv4::NtHtmlElement element(item.get());
        if (element)
            visit(element);
    }
}

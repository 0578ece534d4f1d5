#include "ZelConfig/ElementWalk.h"

#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtWebBrowser.h"
#include "qv4/nt/Variant.h"

void forEachElementWithIdPrefix(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, const qv4::StringRef& prefix,
                                const ElementHandler& handler)
{
    const qv4::ComPtr<IHTMLElementCollection> all = qv4::NtWebBrowser(browser).document().all();
    if (!all)
        return;
    long count = 0;
    if (FAILED(all->get_length(&count)))
        return;
    const std::wstring wanted = prefix.toWString();
    for (long i = 0; i < count; ++i) {
        qv4::ComPtr<IDispatch> item;
        const qv4::Variant index = qv4::Variant::fromInt32(static_cast<int32_t>(i));
        if (FAILED(all->item(index.raw(), index.raw(), item.put())) || !item)
            continue;
        const qv4::NtHtmlElement element(item.get());
        if (!element)
            continue;
        const std::wstring id = element.id();
        if (id.starts_with(wanted))
            handler(element, id.substr(wanted.size()));
    }
}

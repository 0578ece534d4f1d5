#include "ZelConfig/ElementWalk.h"

#include "ZelConfig/ElementCollection.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtWebBrowser.h"

void forEachElementWithIdPrefix(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, const qv4::StringRef& prefix,
                                const ElementHandler& handler)
{
    const qv4::ComPtr<IHTMLElementCollection> all = qv4::NtWebBrowser(browser).document().all();
    long count = 0;
    if (!all || FAILED(all->get_length(&count)))
        return;
    const std::wstring wanted = prefix.toWString();
    for (long i = 0; i < count; ++i) {
        const qv4::NtHtmlElement element = collectionElementAt(all, static_cast<int>(i));
        if (!element)
            continue;
        const std::wstring id = element.id();
        if (id.starts_with(wanted))
            handler(element, id.substr(wanted.size()));
    }
}

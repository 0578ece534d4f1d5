/*
 * Finds page elements by id prefix. Both entry points reduce to one all-elements collection, which
 * forEachInCollection walks by index, handing each match and the rest of its id to the handler.
 */
#include "ZelConfig/ElementWalk.h"

#include "ZelConfig/ElementCollection.h"
#include "qv4/nt/ComPtr.h"
#include "qv4/nt/NtWebBrowser.h"

namespace {

void forEachInCollection(const qv4::ComPtr<IHTMLElementCollection>& all, const qv4::StringRef& prefix,
                         const ElementHandler& handler)
{
    long count = 0;
    // A null collection or an unreadable length walks nothing.
    if (!all || FAILED(all->get_length(&count)))
        return;
    const std::wstring wanted = prefix.toWString();
    for (long i = 0; i < count; ++i) {
        const qv4::NtHtmlElement element = collectionElementAt(all, static_cast<int>(i));
        if (!element)
            continue;
        const std::wstring id = element.id();
        // With prefix "val_" the id "val_12" hands over "12"; an empty prefix passes every id
        // whole, empty ids included.
        if (id.starts_with(wanted))
            handler(element, id.substr(wanted.size()));
    }
}

} // namespace

void forEachElementWithIdPrefix(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, const qv4::StringRef& prefix,
                                const ElementHandler& handler)
{
    forEachInCollection(qv4::NtWebBrowser(browser).document().all(), prefix, handler);
}

void forEachElementWithIdPrefix(const qv4::NtHtmlElement& root, const qv4::StringRef& prefix,
                                const ElementHandler& handler)
{
    qv4::ComPtr<IDispatch> all;
    // get_all gives an IDispatch that is narrowed to a collection; failure or a null result walks
    // nothing.
    if (!root || FAILED(root->get_all(all.put())) || !all)
        return;
    forEachInCollection(qv4::ComPtr<IHTMLElementCollection>(all), prefix, handler);
}

/*
 * Finds the first head element of the document, then its link elements in order, and rewrites the
 * href of the first whose rel is exactly stylesheet. A head with no links, or a failed length
 * read, leaves the page as it is.
 */
#include "ZelConfig/PageStyleSheet.h"

#include "qv4/nt/NtHtmlCollection.h"
#include "qv4/nt/NtWebBrowser.h"
#include "ZelConfig/ElementCollection.h"

void setPageStyleSheet(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, const qv4::StringRef& file)
{
    const qv4::NtHtmlElement head = qv4::findNthElementByTag(qv4::NtWebBrowser(browser).document().all(), L"head", 1);
    const qv4::ComPtr<IHTMLElementCollection> links = head.getElementsByTagName(L"link");
    long count = 0;
    if (!links || FAILED(links->get_length(&count)))
        return;
    for (long i = 0; i < count; ++i) {
        const qv4::NtHtmlElement link = collectionElementAt(links, static_cast<int>(i));
        if (link.getAttribute(L"rel") == L"stylesheet") {
            link.setAttribute(L"href", file);
            return;
        }
    }
}

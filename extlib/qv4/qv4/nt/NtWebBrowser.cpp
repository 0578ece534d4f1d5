/*
 * Exposes an embedded browser control through a value type that holds a backend pointer, covering
 * navigation, document access, element helpers and event callbacks. Every call checks the backend
 * and yields an empty value, E_POINTER or null when it is missing. Element helpers look the id up
 * in the current document each time, passing index 1, so nothing is cached between calls.
 * createChild makes a host child window of a lazily registered class, and create attaches a
 * backend to it as a component under the window's root component.
 */
#include "qv4/nt/NtWebBrowser.h"

#include "qv4/core/component/ComponentId.h"
#include "qv4/core/component/MakeComponent.h"
#include "qv4/nt/Bstr.h"
#include "qv4/nt/HtmlClassText.h"
#include "qv4/nt/NtHtmlCollection.h"
#include "qv4/nt/NtOleInPlaceFrameStub.h"
#include "qv4/nt/NtWindowProc.h"
#include "qv4/nt/Variant.h"
#include "qv4/nt/wrap/NtWinClassInfo.h"

#include <exdisp.h>

namespace qv4 {

namespace {

NtWinClassInfo& childClass()
{
    // One class object serves the whole program and is created on first use.
    static NtWinClassInfo windowClass(L"qv4.IEControl");
    return windowClass;
}

} // namespace

NtWebBrowser NtWebBrowser::create(HWND host)
{
    // Only a live window is accepted. It must also have a root component from NtWindowProc, or the
    // result is an empty browser.
    if (!IsWindow(host))
        return {};
    const int32_t id = nextComponentId();
    const SPtr<IComponent> root = NtWindowProc::rootComponent(host);
    if (!root)
        return {};
    return NtWebBrowser(makeComponent<NtWebBrowserBackend>(root, id, NtWindow(host)));
}

NtWebBrowser NtWebBrowser::createChild(HWND parent, const RECT& rect)
{
    NtWinClassInfo& windowClass = childClass();
    // A repeated registration fails and is reported; the class is there all the same.
    windowClass.registerClass();
    // Creates a visible tab-stop child of parent at rect; if creation fails, the result is an
    // empty browser.
    const HWND child = windowClass.createWindow(0, WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, nullptr, parent);
    return child ? create(child) : NtWebBrowser();
}

NtWebBrowser NtWebBrowser::createChild(HWND parent, const RECT& rect, const StringRef& url)
{
    NtWebBrowser browser = createChild(parent, rect);
    // If creation failed, navigate returns E_POINTER and the empty browser is returned as it is.
    browser.navigate(url, navNoHistory);
    return browser;
}

HRESULT NtWebBrowser::creationStatus() const
{
    return m_backend ? m_backend->creationStatus() : E_POINTER;
}

std::wstring NtWebBrowser::locationUrl() const
{
    return m_backend ? m_backend->locationUrl() : std::wstring();
}

NtHtmlDocument NtWebBrowser::document() const
{
    return m_backend ? NtHtmlDocument(m_backend->document()) : NtHtmlDocument();
}

NtHtmlWindow NtWebBrowser::htmlWindow() const
{
    return document().parentWindow();
}

NtHtmlElement NtWebBrowser::getElementById(const StringRef& id, int32_t n) const
{
    return document().getElementById(id, n);
}

bool NtWebBrowser::hasClass(const StringRef& id, const StringRef& name) const
{
    const std::wstring wanted = name.toWString();
    // Substring test on the class text: with class "btn-primary", the name "btn" counts as
    // present. An empty name is never present.
    return !wanted.empty() && getElementById(id, 1).className().find(wanted) != std::wstring::npos;
}

std::wstring NtWebBrowser::innerHtml(const StringRef& id) const
{
    return getElementById(id, 1).innerHtml();
}

std::wstring NtWebBrowser::innerText(const StringRef& id) const
{
    return getElementById(id, 1).innerText();
}

NtHtmlElement NtWebBrowser::body() const
{
    const NtHtmlDocument page = document();
    if (!page)
        return {};
    ComPtr<IHTMLElement> element;
    if (FAILED(page->get_body(element.put())))
        return {};
    return element;
}

NtHtmlElement NtWebBrowser::htmlElement() const
{
    // Returns the first element tagged html in the document's all collection; setTextSelection
    // writes its handler there.
    return findNthElementByTag(document().all(), L"html", 1);
}

ComPtr<IWebBrowser2> NtWebBrowser::webBrowser() const
{
    return m_backend ? m_backend->webBrowser() : ComPtr<IWebBrowser2>();
}

ComPtr<IOleObject> NtWebBrowser::oleObject() const
{
    return m_backend ? m_backend->oleObject() : ComPtr<IOleObject>();
}

ComPtr<IOleInPlaceFrame> NtWebBrowser::inPlaceFrame() const
{
    return m_backend ? ComPtr<IOleInPlaceFrame>(m_backend->inPlaceFrame().get()) : ComPtr<IOleInPlaceFrame>();
}

HWND NtWebBrowser::hostWindow() const
{
    return m_backend ? m_backend->hostWindow() : nullptr;
}

HRESULT NtWebBrowser::navigate(const StringRef& url, uint32_t flags)
{
    return m_backend ? m_backend->navigate(url, flags) : E_POINTER;
}

bool NtWebBrowser::resize(int32_t width, int32_t height)
{
    return m_backend && m_backend->resize(width, height);
}

HRESULT NtWebBrowser::setInnerHtml(const StringRef& id, const StringRef& html)
{
    return getElementById(id, 1).setInnerHtml(html);
}

HRESULT NtWebBrowser::setInnerText(const StringRef& id, const StringRef& text)
{
    const NtHtmlDocument page = document();
    if (!page)
        return E_FAIL;
    // Checks the document first, so a missing page gives E_FAIL. setInnerHtml above instead
    // reports a missing element as E_POINTER.
    return page.getElementById(id, 1).setInnerText(text);
}

HRESULT NtWebBrowser::showElement(const StringRef& id, bool show)
{
    const NtHtmlElement element = getElementById(id, 1);
    return show ? element.show() : element.hide();
}

HRESULT NtWebBrowser::setElementClass(const StringRef& id, const StringRef& name, bool present)
{
    const NtHtmlElement element = getElementById(id, 1);
    if (!element)
        return E_POINTER;
    std::wstring classText = element.className();
    const std::wstring part = name.toWString();
    // Uses the same substring rule as hasClass, so part of a longer class word counts as found,
    // and present=true then adds nothing.
    const bool found = !part.empty() && classText.find(part) != std::wstring::npos;
    // Appending works like this: "a" with "x" gives "a x", and empty class text gives "x" with no
    // blank.
    if (present && !found) {
        if (!classText.empty())
            classText += L' ';
        classText += part;
        return element.setClassName(classText);
    }
    if (!present && found) {
        // The blanks around each occurrence stay.
        removeAllOccurrences(classText, part);
        return element.setClassName(classText);
    }
    return S_OK;
}

HRESULT NtWebBrowser::clearDocument()
{
    return document().clear();
}

HRESULT NtWebBrowser::setTextSelection(bool allow)
{
    const NtHtmlElement html = htmlElement();
    if (!html)
        return E_NOINTERFACE;
    const Variant handler = Variant::fromText(allow ? L"return true" : L"return false");
    // The handler text is set as a string attribute, and flag 1 asks for a case-sensitive
    // attribute name.
    return html->setAttribute(StringRef(L"onselectstart").toBstr().get(), handler.raw(), 1);
}

NtHtmlDocument NtWebBrowser::openBlankDocument()
{
    return m_backend ? NtHtmlDocument(m_backend->openBlankDocument()) : NtHtmlDocument();
}

NtHtmlDocument NtWebBrowser::writeDocument(const StringRef& text)
{
    const NtHtmlDocument page = openBlankDocument();
    // The text is written into the freshly opened blank document, which is then returned.
    page.write(text);
    return page;
}

Callback<BeforeNavigateArgs&>* NtWebBrowser::onBeforeNavigate() const
{
    // The pointer refers to a member of the backend, so it stays valid only while the backend
    // lives; without a backend it is null.
    return m_backend ? &m_backend->m_beforeNavigate2 : nullptr;
}

Callback<NtWebBrowser&>* NtWebBrowser::onDownloadComplete() const
{
    return m_backend ? &m_backend->m_downloadComplete : nullptr;
}

Callback<NtWebBrowser&>* NtWebBrowser::onDownloadBegin() const
{
    return m_backend ? &m_backend->m_downloadBegin : nullptr;
}

Callback<std::wstring&>* NtWebBrowser::onDocumentComplete() const
{
    return m_backend ? &m_backend->m_documentComplete : nullptr;
}

Callback<std::wstring&>* NtWebBrowser::onNavigateComplete() const
{
    return m_backend ? &m_backend->m_navigateComplete2 : nullptr;
}

} // namespace qv4

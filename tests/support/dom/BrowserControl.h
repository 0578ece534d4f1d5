#pragma once
// The stand-in for the system's WebBrowser control: an embeddable object that
// navigates between stand-in pages and raises the control's events through
// the sink its host advised, as the real control does. Tests hand it to the
// browser host in place of the real one (BrowserControlHook.h), follow links
// as a user would and read what the host did to it.
#include "support/dom/Page.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fakedom {

class BrowserControl : public std::enable_shared_from_this<BrowserControl> {
public:
    static std::shared_ptr<BrowserControl> make() { return std::make_shared<BrowserControl>(); }
    ~BrowserControl();

    // The page a URL loads: by default "about:blank" is empty and a local file
    // (a path or a file: URL) is read from disk. Null: nothing loads.
    std::function<std::shared_ptr<Page>(const std::wstring& url)> loadPage;

    const std::shared_ptr<Page>& page() const { return m_page; }
    const std::wstring& locationUrl() const { return m_locationUrl; }

    // Follows a link as a click does: BeforeNavigate2 reaches the host, which
    // may cancel; otherwise the page loads and DownloadBegin,
    // NavigateComplete2, DownloadComplete and DocumentComplete follow. True
    // when the navigation went ahead.
    bool followLink(std::wstring_view url, std::string_view postData = {}, std::wstring_view headers = {},
                    std::wstring_view targetFrame = {}, int32_t flags = 0);
    // A page asks for a new window (NewWindow3); true when the host cancelled it.
    bool requestNewWindow(std::wstring_view url);
    void changeTitle(std::wstring_view title);

    // What creating the control gives; a failure code makes creation fail.
    long createResult = 0;
    // The control refuses IWebBrowser2 (a broken installation).
    bool refuseBrowserInterface = false;
    // The answer of IOleInPlaceActiveObject::TranslateAccelerator (S_FALSE: not taken).
    long acceleratorAnswer = 1;
    struct KeyMessage {
        unsigned message;
        uintptr_t wParam;
    };
    std::vector<KeyMessage> acceleratorMessages;

    // Every call the host made, in order: "DoVerb -1", "put_Width 400",
    // "Navigate about:blank 2", "Stop", "Unadvise" ...
    std::vector<std::wstring> calls;
    bool hasCall(std::wstring_view call) const;
    bool isAdvised() const { return m_sink != nullptr; }
    bool hasClientSite() const { return m_site != nullptr; }

    // A new IOleObject of this control, as void* so that this header stays free
    // of COM: the caller owns one reference.
    void* newComControl();

private:
    friend class ControlObject;

    void navigate(std::wstring_view url, int32_t flags, std::string_view postData, std::wstring_view headers,
                  std::wstring_view targetFrame, bool* wentAhead);

    void* m_sink = nullptr;     // the advised IDispatch, counted
    void* m_site = nullptr;     // the IOleClientSite, counted
    void* m_browser = nullptr;  // the control's IDispatch while its COM object lives
    std::shared_ptr<Page> m_page;
    std::wstring m_locationUrl;
};

} // namespace fakedom

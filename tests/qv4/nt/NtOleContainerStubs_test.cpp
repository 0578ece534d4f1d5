// What the container objects answer the control: site, frame and storage.
#include "BrowserHostFixture.h"
#include "qv4/nt/NtComStorageStub.h"
#include "qv4/nt/NtOleInPlaceFrameStub.h"
#include "qv4/nt/NtOleSiteStub.h"

#include <mshtmhst.h>

#include <atomic>
#include <string>
#include <thread>

using qv4::ComPtr;
using qv4::test::BrowserHostTest;

namespace {

// The HRESULT is dropped: a refused interface leaves the returned pointer null, and that is what
// the tests check.
template <class Interface>
ComPtr<Interface> query(IUnknown* object, REFIID iid)
{
    ComPtr<Interface> answer;
    object->QueryInterface(iid, answer.putVoid());
    return answer;
}

IOleClientSite* clientSite(qv4::NtWebBrowserBackend& backend)
{
    return backend.clientSite().get();
}

// Answers the first message box the thread shows, after reading it.
class MessageBoxAnswerer {
public:
    // The UI thread id is captured in the constructor, on the thread that will show the box.
    // Inside the worker, GetCurrentThreadId would give the worker's own id.
    explicit MessageBoxAnswerer(int button) : m_thread([this, button, ui = GetCurrentThreadId()] { run(ui, button); }) {}
    // Joining in the destructor keeps the worker from outliving caption and text, which it writes.
    ~MessageBoxAnswerer() { join(); }

    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // The worker fills these; read them only after join.
    std::wstring caption;
    std::wstring text;

private:
    void run(DWORD uiThread, int button)
    {
        HWND box = nullptr;
        // Polls up to 400 times with 5 ms sleeps, about two seconds, for a window of the dialog
        // class message boxes use, on the UI thread.
        for (int tries = 0; !box && tries < 400; ++tries) {
            EnumThreadWindows(
                uiThread,
                [](HWND window, LPARAM found) {
                    // Sixteen characters are enough to compare against the six-character class
                    // name, and a longer, truncated name cannot match it.
                    wchar_t name[16] = {};
                    GetClassNameW(window, name, 16);
                    if (std::wstring(name) != L"#32770")
                        return TRUE;
                    *reinterpret_cast<HWND*>(found) = window;
                    // Returning FALSE stops the enumeration at the first dialog found.
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&box));
            if (!box)
                Sleep(5);
        }
        // If no box appears, caption and text stay empty, and the test's checks on them fail.
        if (!box)
            return;
        wchar_t buffer[256] = {};
        GetWindowTextW(box, buffer, 256);
        caption = buffer;
        // The text of a message box is its static control 0xFFFF.
        GetDlgItemTextW(box, 0xFFFF, buffer, 256);
        text = buffer;
        // Posting the command with the button id closes the box as if that button were pressed, so
        // the blocked ShowMessage call returns that button.
        PostMessageW(box, WM_COMMAND, button, 0);
    }

    std::thread m_thread;
};

} // namespace

TEST_F(BrowserHostTest, TheSiteAnswersItsFourInterfaces)
{
    IOleClientSite* site = backend().clientSite().get();
    // The site answers IUnknown with its own pointer, so identity comparisons hold.
    EXPECT_EQ(query<IUnknown>(site, IID_IUnknown).get(), static_cast<IUnknown*>(site));
    EXPECT_TRUE(query<IOleInPlaceSite>(site, IID_IOleInPlaceSite));
    EXPECT_TRUE(query<IDocHostUIHandler>(site, IID_IDocHostUIHandler));
    EXPECT_TRUE(query<IDocHostShowUI>(site, __uuidof(IDocHostShowUI)));
    // The out pointer starts non-null so the test can see a refused query clear it.
    void* refused = site;
    EXPECT_EQ(site->QueryInterface(IID_IStorage, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);

    // Same seeding as above, so the test sees GetContainer null its out pointer while refusing.
    IOleContainer* container = reinterpret_cast<IOleContainer*>(site);
    EXPECT_EQ(site->GetContainer(&container), E_NOINTERFACE);
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(site->ShowObject(), S_OK);
    EXPECT_EQ(site->SaveObject(), E_NOTIMPL);
}

TEST_F(BrowserHostTest, TheInPlaceSitePlacesTheControlOverTheClientArea)
{
    const auto site = query<IOleInPlaceSite>(clientSite(backend()), IID_IOleInPlaceSite);
    HWND window = nullptr;
    EXPECT_EQ(site->GetWindow(&window), S_OK);
    EXPECT_EQ(window, m_host.hwnd());
    EXPECT_EQ(site->CanInPlaceActivate(), S_OK);

    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    // Every field starts with junk so the test proves GetWindowContext fills each one: position
    // and clip both become the host's client rect, MDI and accelerators are cleared, and no
    // document window is given.
    RECT position{-1, -1, -1, -1};
    RECT clip{-1, -1, -1, -1};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    info.fMDIApp = TRUE;
    info.cAccelEntries = 5;
    EXPECT_EQ(site->GetWindowContext(frame.put(), document.put(), &position, &clip, &info), S_OK);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(document);
    const RECT client = m_host.clientRect();
    EXPECT_TRUE(EqualRect(&position, &client));
    EXPECT_TRUE(EqualRect(&clip, &client));
    EXPECT_FALSE(info.fMDIApp);
    EXPECT_EQ(info.hwndFrame, m_host.hwnd());
    EXPECT_EQ(info.haccel, nullptr);
    EXPECT_EQ(info.cAccelEntries, 0u);

    HWND frameWindow = nullptr;
    EXPECT_EQ(frame->GetWindow(&frameWindow), S_OK);
    EXPECT_EQ(frameWindow, m_host.hwnd());
    // S_FALSE tells the caller the frame did not handle the key. The frame's QueryInterface
    // refuses the client site interface but answers IUnknown.
    EXPECT_EQ(frame->TranslateAccelerator(nullptr, 0), S_FALSE);
    EXPECT_EQ(frame->SetStatusText(L"x"), S_OK);
    RECT border{1, 1, 1, 1};
    EXPECT_EQ(frame->GetBorder(&border), E_NOTIMPL);
    void* refused = frame.get();
    EXPECT_EQ(frame->QueryInterface(IID_IOleClientSite, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
    EXPECT_TRUE(query<IUnknown>(frame.get(), IID_IUnknown));
}

TEST_F(BrowserHostTest, TheDocumentHostShowsNoMenuBorderOrHelp)
{
    const auto handler = query<IDocHostUIHandler>(clientSite(backend()), IID_IDocHostUIHandler);
    DOCHOSTUIINFO info{};
    EXPECT_EQ(handler->GetHostInfo(&info), S_OK);
    // cbSize and dwFlags are compared with exact values, so any change to what the site reports
    // shows up here.
    EXPECT_EQ(info.cbSize, 32u);
    EXPECT_EQ(info.dwFlags, 0x40006u);
    EXPECT_EQ(info.dwDoubleClick, 0u);
    POINT point{};
    // S_OK tells the control the host dealt with the context menu, so the control shows none of
    // its own.
    EXPECT_EQ(handler->ShowContextMenu(0, &point, nullptr, nullptr), S_OK);
    EXPECT_EQ(handler->TranslateAccelerator(nullptr, nullptr, 0), S_FALSE);
    EXPECT_EQ(handler->HideUI(), S_OK);

    IDispatch* external = reinterpret_cast<IDispatch*>(handler.get());
    EXPECT_EQ(handler->GetExternal(&external), E_NOTIMPL);
    EXPECT_EQ(external, nullptr);
    // key starts non-null so the test sees GetOptionKeyPath clear it.
    LPOLESTR key = const_cast<LPOLESTR>(L"garbage");
    EXPECT_EQ(handler->GetOptionKeyPath(&key, 0), S_OK);
    EXPECT_EQ(key, nullptr);
}

TEST_F(BrowserHostTest, AScriptBoxIsAStandardMessageBox)
{
    const auto showUi = query<IDocHostShowUI>(clientSite(backend()), __uuidof(IDocHostShowUI));
    // One box only: a shown window takes seconds to go under the tests' X server.
    LRESULT answer = 0;
    {
        // The answerer starts before ShowMessage because ShowMessage blocks until the box closes;
        // it presses No.
        MessageBoxAnswerer answerer(IDNO);
        EXPECT_EQ(showUi->ShowMessage(m_host.hwnd(), const_cast<LPOLESTR>(L"Удалить соединение?"),
                                      const_cast<LPOLESTR>(L"Страница"), MB_YESNO, nullptr, 0, &answer),
                  S_OK);
        // Joining first makes the caption and text written by the worker safe to read.
        answerer.join();
        EXPECT_EQ(answer, IDNO);
        EXPECT_EQ(answerer.caption, L"Страница");
        EXPECT_EQ(answerer.text, L"Удалить соединение?");
    }
}

TEST(OleContainerStubs, TheStorageTakesOnlyItsClass)
{
    // The object starts with one reference. AddRef makes 2 and the two Releases bring it to 0, so
    // the reference taken by query must already be released by then.
    auto* storage = new qv4::NtComStorageStub();
    EXPECT_EQ(storage->SetClass(CLSID_NULL), S_OK);
    // stream starts non-null so the test sees CreateStream clear it while declining.
    IStream* stream = reinterpret_cast<IStream*>(storage);
    EXPECT_EQ(storage->CreateStream(L"s", 0, 0, 0, &stream), E_NOTIMPL);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(storage->Commit(0), E_NOTIMPL);
    EXPECT_TRUE(query<IStorage>(storage, IID_IStorage));
    void* refused = storage;
    EXPECT_EQ(storage->QueryInterface(IID_IStream, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(storage->AddRef(), 2u);
    EXPECT_EQ(storage->Release(), 1u);
    EXPECT_EQ(storage->Release(), 0u);
}

// The events listener driven with hand-built parameters, as the control would
// call it and as a faulty caller might.
#include "BrowserHostFixture.h"
#include "qv4/nt/NtBrowserEventsListener.h"
#include "qv4/nt/Variant.h"

#include <exdisp.h>
#include <exdispid.h>

#include <cstring>
#include <vector>

namespace {

// Drives the backend's event sink through IDispatch::Invoke with hand-built DISPPARAMS and records
// what the browser's callbacks receive; m_cancel is what the before-navigate handler answers.
class EventsListenerTest : public qv4::test::BrowserHostTest {
protected:
    EventsListenerTest()
    {
        // Copies every before-navigate argument into members so a test can check them after the
        // call; the post data arrives as a byte range.
        m_browser.onBeforeNavigate()->set([this](qv4::BeforeNavigateArgs& args) {
            m_urls.push_back(args.url);
            m_flag = args.navigateFlag;
            m_headers = args.headers;
            m_frame = args.targetFrame;
            m_body.assign(args.postDataBegin, args.postDataEnd);
            args.cancel = m_cancel;
        });
        m_browser.onNavigateComplete()->set([this](std::wstring& url) { m_urls.push_back(L"navigated " + url); });
        m_browser.onDocumentComplete()->set([this](std::wstring& url) { m_urls.push_back(L"document " + url); });
    }

    HRESULT invoke(DISPID event, std::vector<VARIANT>& arguments)
    {
        // DISPPARAMS holds the arguments last-first, so index 0 is the event's final parameter; no
        // named arguments are passed.
        DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
        return backend().eventSink()->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    HRESULT invokeWithoutParameters(DISPID event)
    {
        // Passes no DISPPARAMS at all, rather than an empty set.
        return backend().eventSink()->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr);
    }

    static VARIANT reference(VARIANT& target)
    {
        // The result only points at target and owns nothing, so target must outlive every use and
        // nothing may clear it.
        VARIANT value{};
        value.vt = VT_BYREF | VT_VARIANT;
        value.pvarVal = &target;
        return value;
    }

    // The seven arguments of BeforeNavigate2, in reverse order.
    std::vector<VARIANT> beforeNavigate(VARIANT_BOOL* cancel)
    {
        // Index 6 stays VT_EMPTY. The by-reference arguments point into the fixture's Variant
        // members, and cancel may be null.
        std::vector<VARIANT> arguments(7);
        arguments[5] = reference(*m_url.get());
        arguments[4] = reference(*m_flags.get());
        arguments[3] = reference(*m_frameValue.get());
        arguments[2] = reference(*m_bodyValue.get());
        arguments[1] = reference(*m_headersValue.get());
        arguments[0].vt = VT_BYREF | VT_BOOL;
        arguments[0].pboolVal = cancel;
        return arguments;
    }

    // Flags of 1 as VT_I4 give navigateFlag true, while the same 1 as VT_UI4 gives false in the
    // other-types test.
    qv4::Variant m_url = qv4::Variant::fromText(L"page.html@cmd");
    qv4::Variant m_flags = qv4::Variant::fromInt32(1);
    qv4::Variant m_frameValue = qv4::Variant::fromText(L"_self");
    qv4::Variant m_headersValue;
    qv4::Variant m_bodyValue;
    bool m_cancel = false;

    std::vector<std::wstring> m_urls;
    bool m_flag = false;
    std::wstring m_headers;
    std::wstring m_frame;
    std::vector<uint8_t> m_body;
};

} // namespace

TEST_F(EventsListenerTest, BeforeNavigateReadsItsArgumentsAndWritesCancelBack)
{
    m_cancel = true;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    std::vector<VARIANT> arguments = beforeNavigate(&cancel);
    EXPECT_EQ(invoke(DISPID_BEFORENAVIGATE2, arguments), S_OK);
    ASSERT_EQ(m_urls.size(), 1u);
    EXPECT_EQ(m_urls[0], L"page.html@cmd");
    EXPECT_TRUE(m_flag);
    EXPECT_EQ(m_frame, L"_self");
    EXPECT_EQ(m_headers, L"");
    EXPECT_TRUE(m_body.empty());
    // A cancel set by the handler is written back through the by-reference pointer.
    EXPECT_EQ(cancel, VARIANT_TRUE);

    // Not cancelled: nothing is written.
    m_cancel = false;
    cancel = VARIANT_FALSE;
    invoke(DISPID_BEFORENAVIGATE2, arguments);
    EXPECT_EQ(cancel, VARIANT_FALSE);
}

TEST_F(EventsListenerTest, BeforeNavigateCopesWithArgumentsOfOtherTypes)
{
    m_cancel = true;
    std::vector<VARIANT> arguments = beforeNavigate(nullptr);
    // A URL given directly, flags of another type, a cancel not by reference.
    arguments[5] = *m_url.get();
    *m_flags.get() = qv4::Variant(uint32_t{1}).raw();
    arguments[0].vt = VT_BOOL;
    arguments[0].boolVal = VARIANT_FALSE;
    // Invoke still succeeds: the URL given by value reads as empty, unsigned flags read as false,
    // and a cancel that is not a reference keeps its value.
    EXPECT_EQ(invoke(DISPID_BEFORENAVIGATE2, arguments), S_OK);
    ASSERT_EQ(m_urls.size(), 1u);
    EXPECT_EQ(m_urls[0], L"");
    EXPECT_FALSE(m_flag);
    EXPECT_EQ(arguments[0].boolVal, VARIANT_FALSE);

    // A reference with no target.
    arguments[3].pvarVal = nullptr;
    // A by-reference argument with a null target gives an empty frame name.
    invoke(DISPID_BEFORENAVIGATE2, arguments);
    EXPECT_EQ(m_frame, L"");
}

TEST_F(EventsListenerTest, ThePostBodyIsTakenWithOrWithoutASecondReference)
{
    const uint8_t bytes[] = {'k', '=', 0, 0xFF};
    // The bytes include a NUL and 0xFF, so the test shows the body is copied as raw bytes of the
    // array's length.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, sizeof bytes);
    std::memcpy(array->pvData, bytes, sizeof bytes);
    VARIANT data{};
    data.vt = VT_ARRAY | VT_UI1;
    data.parray = array;

    VARIANT_BOOL cancel = VARIANT_FALSE;
    std::vector<VARIANT> arguments = beforeNavigate(&cancel);
    arguments[2] = reference(data);
    invoke(DISPID_BEFORENAVIGATE2, arguments);
    EXPECT_EQ(m_body, std::vector<uint8_t>(bytes, bytes + sizeof bytes));

    VARIANT second = reference(data);
    // A reference to a reference to the array is followed one more level and yields the same
    // bytes.
    arguments[2] = reference(second);
    m_body.clear();
    invoke(DISPID_BEFORENAVIGATE2, arguments);
    EXPECT_EQ(m_body, std::vector<uint8_t>(bytes, bytes + sizeof bytes));

    // Another element type is no body.
    data.vt = VT_ARRAY | VT_I4;
    // With another element type the handler receives an empty range.
    invoke(DISPID_BEFORENAVIGATE2, arguments);
    EXPECT_TRUE(m_body.empty());
    // The array belongs to this test, not to the VARIANTs, and is freed once here.
    SafeArrayDestroy(array);
}

TEST_F(EventsListenerTest, EventsWithTooFewArgumentsOrNoneAreIgnored)
{
    // Fewer than seven arguments for BeforeNavigate2 are ignored without calling the handler, and
    // Invoke still returns S_OK.
    std::vector<VARIANT> five(5);
    EXPECT_EQ(invoke(DISPID_BEFORENAVIGATE2, five), S_OK);
    std::vector<VARIANT> none;
    EXPECT_EQ(invoke(DISPID_NAVIGATECOMPLETE2, none), S_OK);
    EXPECT_EQ(invoke(DISPID_DOCUMENTCOMPLETE, none), S_OK);
    EXPECT_EQ(invokeWithoutParameters(DISPID_BEFORENAVIGATE2), S_OK);
    EXPECT_EQ(invokeWithoutParameters(DISPID_TITLECHANGE), S_OK);
    // A title change with no parameters leaves the title empty.
    EXPECT_EQ(backend().title(), L"");
    EXPECT_TRUE(m_urls.empty());

    VARIANT_BOOL cancel = VARIANT_FALSE;
    std::vector<VARIANT> three(3);
    three[0].vt = VT_BYREF | VT_BOOL;
    three[0].pboolVal = &cancel;
    // A NewWindow3 with only three arguments is ignored, so its cancel is left untouched.
    EXPECT_EQ(invoke(DISPID_NEWWINDOW3, three), S_OK);
    EXPECT_EQ(cancel, VARIANT_FALSE);
}

TEST_F(EventsListenerTest, CompletionUrlsTitlesAndUnknownEvents)
{
    std::vector<VARIANT> arguments(2);
    // The completion events read the URL from index 0, the last of their two parameters.
    arguments[0] = reference(*m_url.get());
    EXPECT_EQ(invoke(DISPID_NAVIGATECOMPLETE2, arguments), S_OK);
    EXPECT_EQ(invoke(DISPID_DOCUMENTCOMPLETE, arguments), S_OK);
    arguments[0] = *m_url.get();
    // Given by value, the URL reads as empty, which yields the document entry with nothing after
    // it.
    invoke(DISPID_DOCUMENTCOMPLETE, arguments);
    const std::vector<std::wstring> expected{L"navigated page.html@cmd", L"document page.html@cmd", L"document "};
    EXPECT_EQ(m_urls, expected);

    std::vector<VARIANT> title{qv4::Variant::fromInt32(42).raw()};
    // The title is converted to text whatever its type, so the integer 42 becomes L"42".
    EXPECT_EQ(invoke(DISPID_TITLECHANGE, title), S_OK);
    EXPECT_EQ(backend().title(), L"42");

    std::vector<VARIANT> none;
    EXPECT_EQ(invoke(DISPID_PROGRESSCHANGE, none), S_OK);
    // A progress change is accepted with S_OK, but status text and unknown DISPIDs return
    // E_NOTIMPL.
    EXPECT_EQ(invoke(DISPID_STATUSTEXTCHANGE, none), E_NOTIMPL);
    EXPECT_EQ(invoke(999, none), E_NOTIMPL);
}

TEST_F(EventsListenerTest, AnswersItsInterfacesOnly)
{
    IDispatch* listener = backend().eventSink().get();
    for (const IID& iid : {IID_IUnknown, IID_IDispatch, DIID_DWebBrowserEvents2}) {
        qv4::ComPtr<IUnknown> answered;
        // Each of IUnknown, IDispatch and DWebBrowserEvents2 is answered with S_OK and a non-null
        // pointer.
        EXPECT_EQ(listener->QueryInterface(iid, answered.putVoid()), S_OK);
        EXPECT_TRUE(answered);
    }
    void* refused = listener;
    // The out pointer is preset to non-null so the test can see a refused query set it to null.
    EXPECT_EQ(listener->QueryInterface(IID_IOleClientSite, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);

    UINT count = 0;
    EXPECT_EQ(listener->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    // info is preset to non-null so the test can see GetTypeInfo clear it and return E_NOTIMPL,
    // even though GetTypeInfoCount reported one.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(listener);
    EXPECT_EQ(listener->GetTypeInfo(0, 0, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);
}

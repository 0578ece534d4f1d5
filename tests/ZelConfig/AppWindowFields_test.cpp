// The main window's field helpers of the settings tabs, on a page of the
// test's own and a device image that only the test writes.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "AppWindowFixture.h"
#include "ScratchFolder.h"
#include "SelectChoice.h"
#include "DeviceImageFixture.h"
#include "ZelConfig/Configuration.h"
#include "ZelConfig/InputField.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

// The page the fixture serves as fields.html. Each element covers one case: "edit" is a free input
// holding the user's text, "locked" is read-only and empty, "box" is a disabled check box,
// "freebox" is an enabled one, "sel" is disabled with an empty first option, "freesel" is enabled
// with "3" chosen, "div" is not a field, and the last four ids are the ones the string-field
// helpers are tried with.
constexpr const wchar_t* kFieldsPage = LR"(
    <input id="edit" value="typed">
    <input id="locked" value="" readonly>
    <input id="box" type="checkbox" disabled>
    <input id="freebox" type="checkbox">
    <select id="sel" disabled><option value="">-</option><option value="2">two</option><option value="3">three</option></select>
    <select id="freesel"><option value="2">two</option><option value="3" selected>three</option></select>
    <div id="div">text</div>
    <input id="strf_21" value="новое">
    <input id="strf_x" value="x">
    <input id="str_11" value="x">
    <input id="plain" value="x">)";

// Each test starts on fields.html. m_connection stays null unless the test calls makeActiveDevice.
class AppWindowFieldsTest : public apptest::AppWindowTest {
protected:
    AppWindowFieldsTest()
    {
        // This must come before open(), because the fixture's loader looks the file name up in
        // m_pages at load time and would otherwise read ui\fields.html from disk.
        m_pages[L"fields.html"] = kFieldsPage;
        EXPECT_TRUE(open(L"fields.html"));
    }
    ~AppWindowFieldsTest() override
    {
        // Removes the connection a test made, by its id. Tests that never call makeActiveDevice
        // leave m_connection null and skip this.
        if (m_connection)
            ZelConnection::remove(m_connection->id());
    }

    // The active device: one device on a connection that never answers.
    void makeActiveDevice()
    {
        initDeviceModels();
        // An ASSERT in this void helper returns only from the helper, so a test calling it goes on
        // with m_device still null.
        m_connection = ZelConnection::create(std::make_shared<SilentBackend>(), ModbusMode::Rtu);
        ASSERT_TRUE(m_connection);
        m_device = std::make_shared<ZelEndpointBackend>(0, 17);
        m_connection->addEndpoint(m_device);
        // Writes the window's active endpoint id directly, so the window treats this endpoint as
        // active without setActiveDevice being called.
        AppWindowTestAccess::activeEndpointId(window()) = m_device->m_endpointId;
    }
    template <typename F>
    void withImage(F&& f)
    {
        // Runs f on the device while holding the connection's recursive mutex. It needs
        // makeActiveDevice first, since m_connection is dereferenced here.
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        f(*m_device);
    }
    bool hasCachedString(std::int32_t id)
    {
        bool cached = false;
        // True whenever the id has an entry, even one with empty text.
        withImage([&](ZelEndpointBackend& e) { cached = e.m_strings.count(id) != 0; });
        return cached;
    }
    void cacheString(std::int32_t id, const wchar_t* text)
    {
        withImage([&](ZelEndpointBackend& e) { e.m_strings[id] = text; });
    }
    InputField field(const wchar_t* id) { return InputField(window().m_ie.getElementById(id, 1)); }

    std::shared_ptr<ZelConnection> m_connection;
    std::shared_ptr<ZelEndpointBackend> m_device;
};

} // namespace

// Only a field that is read-only or disabled takes a device value. Filling it unlocks it, and from
// then on its text is the user's.
TEST_F(AppWindowFieldsTest, ALockedFieldIsFilledOnceAndThenBelongsToTheUser)
{
    // "edit" is not locked, so the user's "typed" survives the device value.
    window().setFieldValue(L"edit", L"device");
    EXPECT_EQ(element(L"edit")->value(), L"typed");

    window().setFieldValue(L"locked", L"device");
    EXPECT_EQ(element(L"locked")->value(), L"device");
    EXPECT_FALSE(element(L"locked")->hasAttribute(L"readonly"));
    element(L"locked")->setValue(L"user");
    // "locked" was unlocked by the first fill, so "later" is ignored and the user's text stays.
    window().setFieldValue(L"locked", L"later");
    EXPECT_EQ(element(L"locked")->value(), L"user");

    window().setFieldValue(L"sel", L"2");
    EXPECT_EQ(window().selectValue(L"sel"), L"2");
    EXPECT_FALSE(element(L"sel")->hasAttribute(L"disabled"));
    // The first fill enabled "sel", so this second fill is ignored and "2" stays chosen.
    window().setFieldValue(L"sel", L"3");
    EXPECT_EQ(window().selectValue(L"sel"), L"2");
    // "freesel" was never disabled, so its chosen "3" stays.
    window().setFieldValue(L"freesel", L"2");
    EXPECT_EQ(window().selectValue(L"freesel"), L"3");

    // Locking again makes the field take the next fill. setFieldInt writes the number as decimal
    // text, so -42 shows as "-42".
    window().clearAndLockField(L"locked");
    window().setFieldInt(L"locked", -42);
    EXPECT_EQ(element(L"locked")->value(), L"-42");

    // Elements of other kinds, and missing ones, are left alone.
    window().setFieldValue(L"div", L"x");
    // An id with no element is ignored and throws nothing.
    window().setFieldValue(L"missing", L"x");
    EXPECT_EQ(element(L"div")->innerText(), L"text");
}

// clearAndLockField empties inputs and makes them read-only, and empties selects and disables
// them.
TEST_F(AppWindowFieldsTest, ClearAndLock)
{
    window().clearAndLockField(L"edit");
    EXPECT_EQ(element(L"edit")->value(), L"");
    EXPECT_TRUE(element(L"edit")->hasAttribute(L"readonly"));

    window().clearAndLockField(L"freesel");
    // selectValue reports an empty string here, although freesel has no option whose value is
    // empty.
    EXPECT_EQ(window().selectValue(L"freesel"), L"");
    EXPECT_TRUE(element(L"freesel")->hasAttribute(L"disabled"));

    // A browser lets the user tick a read-only check box: it is disabled,
    // and shows no tick.
    element(L"freebox")->setChecked(true);
    window().clearAndLockField(L"freebox");
    EXPECT_FALSE(window().isChecked(L"freebox"));
    EXPECT_TRUE(element(L"freebox")->hasAttribute(L"disabled"));
    EXPECT_FALSE(element(L"freebox")->hasAttribute(L"readonly"));

    // The input form leaves a select alone.
    window().clearAndLockInput(L"sel");
    window().clearAndLockInput(L"plain");
    EXPECT_FALSE(element(L"sel")->hasAttribute(L"readonly"));
    EXPECT_TRUE(element(L"plain")->hasAttribute(L"readonly"));
    EXPECT_EQ(element(L"plain")->value(), L"");
}

// setChecked ticks only a disabled box and enables it. After that, the tick belongs to the user.
TEST_F(AppWindowFieldsTest, CheckBoxesAreSetOnlyWhileLocked)
{
    // "freebox" is enabled, so the tick is refused.
    window().setChecked(L"freebox", true);
    EXPECT_FALSE(window().isChecked(L"freebox"));

    window().setChecked(L"box", true);
    EXPECT_TRUE(window().isChecked(L"box"));
    EXPECT_FALSE(element(L"box")->hasAttribute(L"disabled"));
    // "box" was enabled by the previous call, so clearing the tick is ignored.
    window().setChecked(L"box", false);
    EXPECT_TRUE(window().isChecked(L"box"));

    // Asking a non-checkbox whether it is checked gives false, and asking an input for its select
    // value gives an empty string.
    EXPECT_FALSE(window().isChecked(L"div"));
    EXPECT_EQ(window().selectValue(L"edit"), L"");
}

// A field filled from the device and edited by the user is locked for a read
// of its block again, then filled: the edit comes back while the device's
// value is the one the field was filled from; else the device's new value
// shows, marked when the user had other text there, until the user changes it.
TEST_F(AppWindowFieldsTest, AReadAgainKeepsTheUsersEditWhileTheDevicesValueStays)
{
    // Each row gives the device's first value, the user's edit, the device's value on the second
    // read, then the content and mark expected. For example, "locked" a>b/c shows c marked,
    // because b differed from the new c. With a>b/a the user's b returns unmarked. With a>a/c, c
    // shows unmarked, because the user's text had not changed.
    const struct {
        const wchar_t* id;
        const wchar_t* filled;
        const wchar_t* edit;
        const wchar_t* again;
        const wchar_t* shown;
        bool marked;
    } cases[] = {
        {L"locked", L"a", L"b", L"a", L"b", false}, {L"locked", L"a", L"b", L"c", L"c", true},
        {L"locked", L"a", L"a", L"c", L"c", false}, {L"box", L"0", L"1", L"0", L"1", false},
        {L"box", L"0", L"0", L"1", L"1", false},    {L"sel", L"2", L"3", L"2", L"3", false},
        {L"sel", L"2", L"", L"3", L"3", true},      {L"sel", L"2", L"3", L"3", L"3", false},
    };
    // The check box is filled through setChecked, with "1" meaning ticked.
    const auto fill = [this](const wchar_t* id, const std::wstring& value) {
        if (std::wstring(id) == L"box")
            window().setChecked(id, value == L"1");
        else
            window().setFieldValue(id, value);
    };
    // Reduces any field to one string: the chosen value for a select, "1" or "0" for a check box,
    // and the text for an input.
    const auto content = [this](const wchar_t* id) {
        fakedom::Node* node = element(id);
        return node->is(L"select") ? selectedOptionValue(*node) : node->attribute(L"type") == L"checkbox"
                                                                  ? std::wstring(node->checked() ? L"1" : L"0")
                                                                  : node->value();
    };
    // Changes the node as a user would, bypassing the window's helpers and their lock rules.
    const auto edit = [this](const wchar_t* id, const std::wstring& value) {
        fakedom::Node* node = element(id);
        if (node->is(L"select"))
            chooseOption(*node, value);
        else if (node->attribute(L"type") == L"checkbox")
            node->setChecked(value == L"1");
        else
            node->setValue(value);
    };
    const auto markedNow = [this](const wchar_t* id) {
        return element(id)->className().find(L"devchanged") != std::wstring::npos;
    };
    for (const auto& c : cases) {
        // A label such as "locked a>b/c" that names the failing row.
        const std::string what = qv4::StringRef(std::wstring(c.id) + L" " + c.filled + L">" + c.edit + L"/" + c.again).toString();
        // Reopening gives each row a fresh page, so no lock, edit or mark carries over from the
        // row before.
        ASSERT_TRUE(open(L"fields.html"));
        fill(c.id, c.filled);
        edit(c.id, c.edit);
        window().clearAndLockField(c.id);
        // Locking clears the field: the box is unticked ("0") and the others are empty.
        EXPECT_EQ(content(c.id), std::wstring(c.id) == L"box" ? L"0" : L"") << what;
        fill(c.id, c.again);
        // "locked" is locked by readonly, while "box" and "sel" are locked by disabled. A fill
        // must remove that attribute.
        EXPECT_FALSE(element(c.id)->hasAttribute(std::wstring(c.id) == L"locked" ? L"readonly" : L"disabled")) << what;
        EXPECT_EQ(content(c.id), c.shown) << what;
        // The mark is applied here and is not expected before this call.
        window().refreshLiveValues();
        EXPECT_EQ(markedNow(c.id), c.marked) << what;
        if (c.marked) {
            // Setting the field back to the first value, which differs from the shown one, counts
            // as the user changing it, so the next refresh drops the mark.
            edit(c.id, c.filled);
            window().refreshLiveValues();
            EXPECT_FALSE(markedNow(c.id)) << what << ": the user changed it";
        }
    }
}

TEST_F(AppWindowFieldsTest, StringFieldsWriteTheStringTheirIdNames)
{
    makeActiveDevice();
    // The image already holds text for string 11.
    cacheString(11, L"старое");

    const InputField edit = field(L"plain");
    // initStringField renames the element to strf_11, empties it and makes it read-only.
    window().initStringField(edit.element(), 11);
    EXPECT_EQ(edit.element().id(), L"strf_11");
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(edit.value(), L"");
    // Locked: nothing is sent.
    EXPECT_FALSE(window().writeStringField(11));
    EXPECT_TRUE(hasCachedString(11));

    edit.setReadOnly(false);
    edit.setValue(L"новое");
    // Once unlocked and holding text, the field is sent.
    EXPECT_TRUE(window().writeStringField(11));
    // Sent: the image keeps the device's text until the device accepts the new one.
    EXPECT_TRUE(hasCachedString(11));

    // Refused: the text after "strf_" is not a number.
    EXPECT_FALSE(window().writeStringFromField(field(L"strf_x")));
    // Refused: the id lacks the "strf_" prefix.
    EXPECT_FALSE(window().writeStringFromField(field(L"str_11")));
    EXPECT_FALSE(window().writeStringFromField(InputField()));
    // No element named strf_12 is on the page, so nothing is sent.
    EXPECT_FALSE(window().writeStringField(12));
}

TEST_F(AppWindowFieldsTest, StringFieldsNeedTheActiveDevicesConnection)
{
    // No makeActiveDevice here, so there is no connection and the write is refused, even though
    // the field holds text.
    EXPECT_FALSE(window().writeStringFromField(field(L"strf_21")));
}

TEST_F(AppWindowFieldsTest, TheActiveDevicesModelFollowsItsHeader)
{
    // With no active device, the model is the one found for an empty ModelCode.
    EXPECT_EQ(&window().activeDeviceModel(), &findDeviceModel(ModelCode{}));
    makeActiveDevice();
    withImage([](ZelEndpointBackend& e) {
        e.m_header.setModelCode(ModelCode{'i', 'E'});
        // With state 0 the header's model code is not used, as the next check shows.
        e.m_header.setState(0);
    });
    EXPECT_EQ(&window().activeDeviceModel(), &findDeviceModel(ModelCode{}));

    withImage([](ZelEndpointBackend& e) { e.m_header.setState(1); });
    const DeviceModel& model = findDeviceModel(ModelCode{'i', 'E'});
    EXPECT_EQ(&window().activeDeviceModel(), &model);
    EXPECT_EQ(window().activeModelFlags(), static_cast<int>(model.m_capabilities));
    // Capabilities are nonzero, so the equality above is more than 0 == 0.
    EXPECT_NE(window().activeModelFlags(), 0);
}

TEST_F(AppWindowFieldsTest, EveryPageLoadsTheConfiguredStyleSheet)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"zel.default.config");
    // A configuration file whose only line sets UI.style.
    writeBytes(path, "\"UI.style\" = \"contrast.css\"\n");
    // g_uiStyle is global to the process, so its value is restored at the end for later tests.
    const std::string saved = g_uiStyle;
    window().loadConfigurationOrDefaults(path);
    // The window takes the style once it handled the end of the load.
    ASSERT_TRUE(pumpUntil([&] {
        wchar_t title[128] = {};
        GetWindowTextW(window().hwnd(), title, 128);
        return std::wstring(title).find(L"загрузка") == std::wstring::npos;
    }));
    // None of these files is in m_pages, so each is read from the repository's ui folder.
    for (const wchar_t* file : {L"main.html", L"connect.html", L"edit_device.html", L"log.html"}) {
        ASSERT_TRUE(open(file)) << file;
        std::wstring href;
        // Takes the first link whose rel is stylesheet. href stays empty if there is no such link
        // or it has no href.
        for (const fakedom::Node* link : page()->document().descendants(L"link")) {
            if (link->attribute(L"rel") == L"stylesheet") {
                href = link->attribute(L"href").value_or(L"");
                break;
            }
        }
        EXPECT_EQ(href, L"contrast.css") << file;
    }
    g_uiStyle = saved;
}

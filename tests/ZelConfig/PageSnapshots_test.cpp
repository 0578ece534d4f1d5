// Every page of the configurator as it shows the simulated "ЗЕЛ Р51" (see
// PageSnapshotFixture.h); the README's pictures are screenshots of these.
#include "PageSnapshotFixture.h"

namespace {

using PageSnapshots = PageSnapshotTest;

} // namespace

TEST_F(PageSnapshots, MainAndConnectionPages)
{
    addDeviceWithActiveRules();
    // The device view makes it the active device, whose uptime the main
    // page shows.
    openDeviceView();
    openMainPage();
    snapshot(L"main");

    ASSERT_TRUE(open(L"connect.html?addRtu"));
    snapshot(L"connect-rtu");
    ASSERT_TRUE(open(L"connect.html?addEth"));
    snapshot(L"connect-tcp");
}

TEST_F(PageSnapshots, DeviceViewWithBothTabs)
{
    addDeviceWithActiveRules();
    openDeviceView();
    snapshot(L"device-log");

    openDeviceView(L"&tab=alg");
    waitForClass(L"algst4");
    snapshot(L"device-rules");
}

TEST_F(PageSnapshots, EverySettingsTab)
{
    addDeviceWithActiveRules();
    openSettings();
    EXPECT_TRUE(tickUntil([&] { return !element(L"ipaddr")->hasAttribute(L"readonly"); }));
    EXPECT_TRUE(tickUntil([&] { return !element(L"strf_175")->hasAttribute(L"readonly"); }));
    waitForClass(L"algst3");
    const struct {
        const wchar_t* name;
        const wchar_t* header;
    } tabs[] = {
        {L"settings-ident", L"identTab"}, {L"settings-pins", L"pinsTab"}, {L"settings-rules", L"algTab"},
        {L"settings-ethernet", L"ethernetTab"}, {L"settings-security", L"secTab"}, {L"settings-sim", L"simTab"},
        {L"settings-reset", L"resetTab"},
    };
    for (const auto& tab : tabs)
        snapshot(tab.name, {tab.header});
}

TEST_F(PageSnapshots, RuleEditorWithItsInputPicked)
{
    addDeviceWithActiveRules();
    // The device view makes it the active device, whose inputs are polled.
    openDeviceView();
    ASSERT_TRUE(open(L"edit_algo.html?dev=" + dev() + L"&alg=0"));
    waitForClass(L"regchecked");
    EXPECT_TRUE(tickUntil([&] { return !element(L"strf_71")->hasAttribute(L"readonly"); }));
    snapshot(L"rule-editor");
}

TEST_F(PageSnapshots, ResetProgress)
{
    // A model that cannot be reset: its procedure ends at once, and nothing
    // else happens to the device.
    addDevice('f', 0);
    openSettings();
    ASSERT_TRUE(open(L"modal.html?op=rconn"));
    // The steps as the connection reports them; the page is written before
    // the device's own answers are handled.
    AppWindowTestAccess::beginResetRun(window(), m_line.connection()->id());
    window().onResetProgress("RESET.Begin", m_line.connection());
    window().onResetProgress("RESET.Wait1", m_line.connection());
    snapshot(L"reset-progress");
}

TEST_F(PageSnapshots, SettingsWithASavedAndARefusedApply)
{
    addDeviceWithActiveRules();
    openSettings();
    ASSERT_TRUE(press(L"btnApplyRTC"));
    EXPECT_TRUE(tickUntil([&] { return text(L"btnApplyRTC_status") == L"Запись успешно произведена"; }));
    refuseWritesTo(5000 + 11, 4); // the description string
    typeString(11, L"Котельная, щит 2");
    ASSERT_TRUE(press(L"btnApplyIdentifiers"));
    EXPECT_TRUE(tickUntil([&] { return text(L"btnApplyIdentifiers_status") == L"Отказ устройства"; }));
    // The refused text goes; the field shows the device's own again.
    EXPECT_TRUE(tickUntil([&] { return stringFieldFilled(11); }));
    snapshot(L"settings-saves", {L"identTab"});
}

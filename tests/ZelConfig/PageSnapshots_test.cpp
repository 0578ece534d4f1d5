// Every page as the program fills it for a simulated "ЗЕЛ Р51", written out
// as HTML into the folder named by ZEL_SNAPSHOT_DIR (the build's
// page-snapshots folder), where tools/check-pages shows each one in a real
// browser beside the real style sheet: no script errors, and a screenshot
// per page and tab for people to look at. Without the folder there is
// nothing to write and the tests are skipped.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SettingsPageFixture.h"
#include "support/dom/Snapshot.h"
#include "tools/simulator/SimDevice.h"

namespace {

class PageSnapshots : public SettingsPageTest {
protected:
    void SetUp() override
    {
        const wchar_t* folder = _wgetenv(L"ZEL_SNAPSHOT_DIR");
        if (folder == nullptr || *folder == 0)
            GTEST_SKIP() << "ZEL_SNAPSHOT_DIR names no folder";
        m_folder = folder;
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_line.setPeerType("RTU");
    }

    // The fixture device with one rule in alarm and the urgent one active,
    // so that the rule states show their colours.
    void addDeviceWithActiveRules()
    {
        addDevice();
        m_line.bus().withDevice(kAddress, [](SimDevice& d) {
            d.setTriggerState(0, 3);
            d.setTriggerState(1, 2);
        });
    }

    std::wstring dev() const { return std::to_wstring(m_endpointId); }

    bool hasClass(const wchar_t* name) const
    {
        for (const fakedom::Node* node : page()->elements()) {
            if ((L" " + node->className() + L" ").find(L" " + std::wstring(name) + L" ") != std::wstring::npos)
                return true;
        }
        return false;
    }

    // Ticks until the page shows an element of that class.
    void waitForClass(const wchar_t* name) { EXPECT_TRUE(tickUntil([&] { return hasClass(name); })) << name; }

    void snapshot(const wchar_t* name, const std::vector<std::wstring>& userClicks = {})
    {
        ASSERT_TRUE(page());
        EXPECT_TRUE(fakedom::writeSnapshot(*page(), m_folder + L"\\" + name + L".html", userClicks)) << name;
    }

    std::wstring m_folder;
};

} // namespace

TEST_F(PageSnapshots, MainAndConnectionPages)
{
    addDeviceWithActiveRules();
    ASSERT_TRUE(open(L"main.html"));
    EXPECT_TRUE(tickUntil([&] { return text(L"devs").find(DeviceFixture::kName) != std::wstring::npos; }));
    snapshot(L"main");

    ASSERT_TRUE(open(L"connect.html?addRtu"));
    snapshot(L"connect-rtu");
    ASSERT_TRUE(open(L"connect.html?addEth"));
    snapshot(L"connect-tcp");
}

TEST_F(PageSnapshots, DeviceViewWithBothTabs)
{
    addDeviceWithActiveRules();
    ASSERT_TRUE(open(L"log.html?dev=" + dev()));
    waitForClass(L"tmp");
    waitForClass(L"algst3");
    snapshot(L"device-log");

    ASSERT_TRUE(open(L"log.html?dev=" + dev() + L"&tab=alg"));
    waitForClass(L"algst4");
    snapshot(L"device-rules");
}

TEST_F(PageSnapshots, EverySettingsTab)
{
    addDeviceWithActiveRules();
    openSettings();
    EXPECT_TRUE(tickUntil([&] { return !element(L"ipaddr")->hasAttribute(L"readonly"); }));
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
    ASSERT_TRUE(open(L"log.html?dev=" + dev()));
    waitForClass(L"tmp");
    ASSERT_TRUE(open(L"edit_algo.html?dev=" + dev() + L"&alg=0"));
    waitForClass(L"regchecked");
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
    window().onResetProgress("RESET.Begin", nullptr);
    window().onResetProgress("RESET.Wait1", nullptr);
    snapshot(L"reset-progress");
}

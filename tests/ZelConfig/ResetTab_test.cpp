// The reset tab of the settings page and the reset progress page.
#include <mutex>
#include <string>
#include <vector>

#include "SettingsPageFixture.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

class ResetTabTest : public SettingsPageTest {
protected:
    bool shown(const wchar_t* id) const { return element(id)->styleText().find(L"none") == std::wstring::npos; }
    bool hasClass(const wchar_t* id, const wchar_t* name) const
    {
        return element(id)->className().find(name) != std::wstring::npos;
    }
    // The progress page of the active device (ЗЕЛ Р20: it cannot be reset,
    // so its procedure ends at once with "RESET.Fail" and nothing else
    // happens to it).
    void openProgressPage(const wchar_t* query)
    {
        addDevice('f', 0);
        openSettings();
        ASSERT_TRUE(open(std::wstring(L"modal.html?") + query));
    }
    // The page's reset reports these events.
    void events(std::initializer_list<const char*> texts)
    {
        AppWindowTestAccess::beginResetRun(window(), m_line.connection()->id());
        for (const char* text : texts)
            window().onResetProgress(text, m_line.connection());
    }
    // The progress page of the fixture device, whose reset goes on (a line
    // without a console is listened to for 8 s) until step r2 is active.
    void openRunningReset()
    {
        addDevice();
        openSettings();
        ASSERT_TRUE(open(L"modal.html?op=rconn"));
        ASSERT_TRUE(tickUntil([&] { return hasClass(L"r2", L"active"); }));
    }
    // The classes of the steps and what the page shows.
    std::vector<std::wstring> pageState() const
    {
        std::vector<std::wstring> state;
        for (const wchar_t* id : {L"r1", L"r2", L"r3", L"r4"})
            state.push_back(element(id)->className());
        for (const wchar_t* id : {L"reset_fail", L"reset_closed", L"btn_done"})
            state.push_back(shown(id) ? L"shown" : L"hidden");
        return state;
    }
};

} // namespace

TEST_F(ResetTabTest, ShowsTheFactoryIdentityBesideTheCurrentOne)
{
    addDevice();
    openSettings();
    EXPECT_EQ(text(L"f_modbus_id"), L"17");
    EXPECT_EQ(text(L"f_modbus_speed"), L"19200");
    EXPECT_EQ(text(L"f_ip"), L"192.168.1.240");
    EXPECT_EQ(text(L"f_mac"), L"26:C3:57:00:00:01");
    EXPECT_EQ(text(L"curr_modbus_id"), L"17");
    EXPECT_EQ(text(L"curr_modbus_speed"), L"19200");
    EXPECT_EQ(text(L"curr_ip"), L"192.168.1.77");
    EXPECT_EQ(text(L"curr_mac"), L"26:C3:57:12:34:56");
}

TEST_F(ResetTabTest, CurrentSettingsNotReadAgainAfterARestartAreNotShown)
{
    addDevice();
    openSettings();
    ASSERT_EQ(text(L"curr_modbus_id"), L"17");
    {
        // As a restart leaves the image until the blocks are read again.
        const auto& connection = m_line.connection();
        std::lock_guard<std::recursive_mutex> lock(connection->mutex());
        connection->endpointById(m_endpointId)->resetImage();
    }
    window().refreshEditDeviceTabs();
    EXPECT_EQ(text(L"curr_modbus_id"), L"нет данных");
    EXPECT_EQ(text(L"curr_modbus_speed"), L"нет данных");
}

TEST_F(ResetTabTest, AFactoryBlockWithABadSpeedCodeShowsNothing)
{
    addDevice(DeviceFixture::kType, DeviceFixture::kVariant, [](SimDeviceSpec& spec) {
        spec.blocks[3800][8] = 3;
        spec.blocks[3800][9] = 9;
    });
    openSettings();
    EXPECT_EQ(text(L"f_modbus_id"), L"нет данных");
    EXPECT_EQ(text(L"f_modbus_speed"), L"нет данных");
    EXPECT_EQ(text(L"f_ip"), L"нет данных");
    EXPECT_EQ(text(L"curr_modbus_id"), L"17");
}

TEST_F(ResetTabTest, WithoutANetworkBlockAddressesAreNotAvailable)
{
    addDevice(DeviceFixture::kType, DeviceFixture::kVariant, [](SimDeviceSpec& spec) {
        for (int i = 20; i < 24; ++i)
            spec.blocks[2400][i] = 0xFF; // gateway 255.255.255.255
    });
    openSettings();
    EXPECT_EQ(text(L"f_modbus_id"), L"17");
    for (const wchar_t* id : {L"f_ip", L"f_mac", L"curr_ip", L"curr_mac"})
        EXPECT_EQ(text(id), L"не доступно") << id;
}

TEST_F(ResetTabTest, TheResetCommandsAskFirstThenOpenTheProgressPage)
{
    addDevice('f', 0);
    openSettings();
    page()->confirmAnswer = false;
    ASSERT_TRUE(press(L"btnApplyRFact"));
    EXPECT_NE(page()->url().find(L"edit_device.html"), std::wstring::npos);
    EXPECT_EQ(page()->actions(L"confirm").size(), 1u);

    page()->confirmAnswer = true;
    ASSERT_TRUE(press(L"btnApplyRConn"));
    EXPECT_NE(page()->url().find(L"UI\\modal.html?op=rconn"), std::wstring::npos);
    EXPECT_EQ(AppWindowTestAccess::pageId(window()), AppWindow::PageModal);
}

// Another device of the connection answers at the factory address: the
// reset would leave two devices at one address.
TEST_F(ResetTabTest, AResetOntoAnAddressAnotherDeviceHoldsIsRefusedBeforeAnythingIsSent)
{
    const int32_t other = m_line.addDevice(117);
    ASSERT_NE(other, 0);
    addDevice(DeviceFixture::kType, DeviceFixture::kVariant, [](SimDeviceSpec& spec) { spec.blocks[3800][9] = 117; });
    ASSERT_TRUE(tickUntil([&] { return ZelEndpoint(other).header().isValid(); }));
    openSettings();
    const std::wstring refusal = std::wstring(L"Заводской адрес Modbus 117 занят устройством «") + DeviceFixture::kName +
                                 L"» этого соединения";

    // On the reset tab, before the question.
    page()->confirmAnswer = true;
    ASSERT_TRUE(press(L"btnApplyRConn"));
    EXPECT_TRUE(page()->actions(L"confirm").empty());
    ASSERT_NE(page()->url().find(L"edit_device.html"), std::wstring::npos) << "the page stays";
    EXPECT_TRUE(shown(L"reset_refused"));
    EXPECT_EQ(text(L"reset_refused"), refusal);

    // Through a link to the progress page, once the factory block is read.
    ASSERT_TRUE(open(L"modal.html?op=rconn"));
    ASSERT_TRUE(tickUntil([&] { return shown(L"btn_done"); }));
    EXPECT_TRUE(shown(L"reset_taken"));
    EXPECT_EQ(text(L"reset_taken_text"), refusal);
    EXPECT_TRUE(shown(L"reset_fail"));
    EXPECT_FALSE(shown(L"r1"));
    ASSERT_TRUE(drainCommands());
    EXPECT_EQ(m_line.bus().requestCount(kAddress, 4800), 0u);
    EXPECT_NE(m_line.connection()->endpointIdByAddress(117), 0);
    EXPECT_EQ(m_line.connection()->endpointIdByAddress(kAddress), m_endpointId);
}

TEST_F(ResetTabTest, TheProgressPageShowsTheStepsOfItsMode)
{
    struct Case {
        const wchar_t* query;
        bool r1, r2, r3, r4;
    };
    const Case cases[] = {
        {L"op=rfact", true, true, true, true},
        {L"op=rconn", true, true, true, true},
        {L"op=reset", true, false, true, false},
        {L"op=Rconn", false, false, false, false},
        {L"dev=1", false, false, false, false},
    };
    addDevice('f', 0);
    openSettings();
    for (const Case& c : cases) {
        ASSERT_TRUE(open(std::wstring(L"modal.html?") + c.query)) << c.query;
        EXPECT_EQ(shown(L"r1"), c.r1) << c.query;
        EXPECT_EQ(shown(L"r2"), c.r2) << c.query;
        EXPECT_EQ(shown(L"r3"), c.r3) << c.query;
        EXPECT_EQ(shown(L"r4"), c.r4) << c.query;
        // No reset to run: nothing is posted, the page says so at once.
        const bool none = !c.r1;
        EXPECT_EQ(shown(L"reset_fail"), none) << c.query;
        EXPECT_EQ(shown(L"btn_done"), none) << c.query;
    }
}

TEST_F(ResetTabTest, AnUnknownOperationPostsNoReset)
{
    openProgressPage(L"op=Rconn");
    settle();
    EXPECT_TRUE(logHas("onModalPageLoaded: no reset to run"));
    // A reset of mode 0 would have ended at once with "RESET.Done".
    EXPECT_FALSE(hasClass(L"r1", L"active"));
    EXPECT_FALSE(hasClass(L"r4", L"done"));
    EXPECT_TRUE(shown(L"reset_fail"));
}

TEST_F(ResetTabTest, TheProgressPageFollowsTheDeviceThroughItsReset)
{
    openProgressPage(L"op=rfact");
    // ЗЕЛ Р20 has no reset: the procedure begins and fails.
    ASSERT_TRUE(tickUntil([&] { return shown(L"btn_done"); }));
    EXPECT_TRUE(hasClass(L"r1", L"active"));
    EXPECT_FALSE(hasClass(L"r4", L"done"));
    EXPECT_TRUE(shown(L"reset_fail"));
    // The way back leads to the device's settings.
    EXPECT_EQ(element(L"ref_devedit")->attribute(L"href").value_or(L""),
              L"edit_device.html?dev=" + std::to_wstring(m_endpointId));
    EXPECT_TRUE(follow(pageUrl(L"edit_device.html?dev=" + std::to_wstring(m_endpointId))));
}

TEST_F(ResetTabTest, StepsTurnDoneAsTheNextOneBecomesActive)
{
    openProgressPage(L"op=rfact");
    events({"RESET.Begin", "RESET.Wait1"});
    EXPECT_TRUE(hasClass(L"r1", L"done"));
    EXPECT_FALSE(hasClass(L"r1", L"active"));
    EXPECT_TRUE(hasClass(L"r2", L"active"));

    events({"RESET.Factory", "RESET.Run", "RESET.Done"});
    for (const wchar_t* step : {L"r1", L"r2", L"r3", L"r4"}) {
        EXPECT_TRUE(hasClass(step, L"done")) << step;
        EXPECT_FALSE(hasClass(step, L"active")) << step;
    }
    EXPECT_TRUE(shown(L"btn_done"));
    EXPECT_FALSE(shown(L"reset_fail"));
    EXPECT_EQ(text(L"ref_devedit"), L"Готово");
}

TEST_F(ResetTabTest, AFailedConsoleResetLeavesItsStepActive)
{
    openProgressPage(L"op=rconn");
    events({"RESET.Begin", "RESET.Wait1", "RESET.NoWaitInput", "RESET.Fail", "RESET.Unknown"});
    EXPECT_TRUE(hasClass(L"r1", L"done"));
    EXPECT_TRUE(hasClass(L"r2", L"active"));
    EXPECT_FALSE(hasClass(L"r3", L"active"));
    // A failure is no success: the last step is not done, the page says so
    // and its way back is no "Готово".
    EXPECT_FALSE(hasClass(L"r4", L"done"));
    EXPECT_TRUE(shown(L"reset_fail"));
    EXPECT_EQ(text(L"ref_devedit"), L"Назад");
    EXPECT_TRUE(shown(L"btn_done"));
}

TEST_F(ResetTabTest, WithoutAConnectionTheProgressPageReturnsToTheMainPage)
{
    ASSERT_TRUE(open(L"modal.html?op=rfact"));
    EXPECT_TRUE(logHas("onModalPageLoaded: no connection"));
    EXPECT_NE(page()->url().find(L"UI\\main.html"), std::wstring::npos);
    EXPECT_EQ(AppWindowTestAccess::pageId(window()), AppWindow::PageMain);
}

TEST_F(ResetTabTest, ARestartOnAnotherConnectionLeavesTheStepsAlone)
{
    openRunningReset();
    const std::vector<std::wstring> running = pageState();
    SimDeviceLine other;
    const auto restart = [&] {
        for (const char* text : {"RESET.Begin", "RESET.Wait1", "RESET.Factory", "RESET.Run", "RESET.Done"})
            other.connection()->postEvent(text);
        settle();
    };
    restart();
    EXPECT_EQ(pageState(), running);

    // Nor after the page's own reset ended.
    window().onResetProgress("RESET.Fail", m_line.connection());
    const std::vector<std::wstring> ended = pageState();
    restart();
    EXPECT_EQ(pageState(), ended);
}

TEST_F(ResetTabTest, AResetWhoseConnectionIsRemovedEndsWithAWayBackToTheMainPage)
{
    openRunningReset();
    ZelConnection::remove(m_line.connection()->id());
    ASSERT_TRUE(tickUntil([&] { return shown(L"reset_closed"); }));
    EXPECT_FALSE(shown(L"btn_done"));
    EXPECT_EQ(element(L"ref_main")->attribute(L"href").value_or(L""), L"main.html");
    EXPECT_TRUE(follow(pageUrl(L"main.html")));
    EXPECT_EQ(AppWindowTestAccess::pageId(window()), AppWindow::PageMain);
}

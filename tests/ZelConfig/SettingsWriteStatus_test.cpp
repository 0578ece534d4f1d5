// What the settings tabs and the rule editor show after an apply against a
// simulated device: success only once every packet of the apply was taken,
// the failure as soon as one of them is refused, and the failure still after
// the rest; each apply on its own device's page, and an end for each.
#include <atomic>
#include <functional>
#include <iterator>
#include <string>

#include "AlgoPageFixture.h"
#include "SelectChoice.h"
#include "SettingsPageFixture.h"
#include "ZelHost/ClockDriver.h"
#include "tools/simulator/SimFaults.h"

namespace {

constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
constexpr const wchar_t* kDone = L"Запись успешно произведена";
constexpr std::uint8_t kDeviceFailure = 4;
constexpr const wchar_t* kDeviceFailureText = L"Отказ устройства";
constexpr std::uint8_t kIllegalValue = 3;
constexpr const wchar_t* kConnectionClosed = L"Запись прервана: соединение закрыто";

class SettingsWriteStatusTest : public SettingsPageTest {
protected:
    void SetUp() override
    {
        addDevice();
        openSettings();
    }

    std::wstring statusOf(const std::wstring& button) const { return text((button + L"_status").c_str()); }
};

} // namespace

TEST_F(SettingsWriteStatusTest, ALaterPacketRefusedEndsTheApplyOnItsFailure)
{
    struct Case {
        const wchar_t* button;
        std::function<void()> edit;
        int refused; // a packet after the first one the device takes
    };
    const Case cases[] = {
        // The description, the commit, then the header with the name.
        {L"btnApplyIdentifiers",
         [&] {
             element(L"dev_name")->setValue(L"Насосная");
             typeString(11, L"Цех 2");
         },
         2000},
        // Two input blocks, one after the other.
        {L"btnApplyPins",
         [&] {
             chooseOption(*element(L"inp_type3"), L"x");
             chooseOption(*element(L"inp_type4"), L"x");
         },
         2802},
        // An output name, then the commit.
        {L"btnApplyOutputs", [&] { typeString(42, L"Лампа"); }, 5399},
        // An NTP server name, then the commit.
        {L"btnApplyEthernet", [&] { typeString(171, L"pool.ntp.org"); }, 5399},
        // The SIM block, then a phone's name.
        {L"btnApplySim",
         [&] {
             element(L"ph1")->setValue(L"+79001234567");
             typeString(111, L"Диспетчер");
         },
         5111},
        // A single packet.
        {L"btnApplySecurity", [&] { element(L"sec_coils")->setChecked(!element(L"sec_coils")->checked()); }, 1800},
    };
    for (const Case& c : cases) {
        refuseWritesTo(c.refused, kDeviceFailure);
        c.edit();
        ASSERT_TRUE(press(c.button)) << c.button;
        EXPECT_EQ(statusOf(c.button), kSaving);
        EXPECT_TRUE(tickUntil([&] { return statusOf(c.button) != kSaving; })) << c.button;
        EXPECT_EQ(statusOf(c.button), kDeviceFailureText) << c.button;
        // The packets queued behind the refused one go on and end the apply.
        settle();
        EXPECT_EQ(statusOf(c.button), kDeviceFailureText) << c.button;
        EXPECT_FALSE(element(c.button)->hasAttribute(L"disabled")) << c.button;
        m_line.bus().setFaults(kAddress, SimFaults{});
    }
    // One refusal, one failure.
    const std::string log = logText();
    std::size_t failures = 0;
    for (std::size_t at = log.find("Write Failure."); at != std::string::npos; at = log.find("Write Failure.", at + 1))
        ++failures;
    EXPECT_EQ(failures, std::size(cases)) << log;
}

// A result stands while it is true: a change the user makes to another tab
// leaves it, a change to its own tab ends it; a device's refusal, a form's
// own refusal and a success alike. The refill after a refusal is no change
// of the user's.
TEST_F(SettingsWriteStatusTest, AStatusGoesOnceTheUserChangesItsTab)
{
    const auto toggle = [&](const wchar_t* id) { element(id)->setChecked(!element(id)->checked()); };
    const auto look = [&] { window().refreshLiveValues(); };
    const struct {
        const char* name;
        std::function<void()> save;
        const wchar_t* button;
        const wchar_t* result;
        const wchar_t* field; // of the same tab, changed by the user
    } cases[] = {
        {"refused by the device",
         [&] {
             refuseWritesTo(1800, kIllegalValue);
             toggle(L"sec_coils");
         },
         L"btnApplySecurity", L"Неверные значения", L"sec_rtc"},
        {"refused by the form", [&] { element(L"sms_min_interval")->setValue(L"0"); }, L"btnApplySim",
         L"Исправьте отмеченные поля", L"sms_min_interval"},
        {"saved", [&] { toggle(L"sec_coils"); }, L"btnApplySecurity", kDone, L"sec_coils"},
    };
    for (const auto& c : cases) {
        c.save();
        ASSERT_TRUE(press(c.button)) << c.name;
        ASSERT_TRUE(tickUntil([&] { return statusOf(c.button) != kSaving; })) << c.name;
        EXPECT_EQ(statusOf(c.button), c.result) << c.name;
        m_line.bus().setFaults(kAddress, SimFaults{});
        settle();
        look();
        EXPECT_EQ(statusOf(c.button), c.result) << c.name << ": the page's own refill";
        element(L"ph2")->setValue(L"+79001112233");
        element(L"dev_name")->setValue(L"Котельная");
        look();
        if (std::wstring(c.button) != L"btnApplySim") {
            EXPECT_EQ(statusOf(c.button), c.result) << c.name << ": another tab changed";
        }
        if (element(c.field)->attribute(L"type") == L"checkbox")
            toggle(c.field);
        else
            element(c.field)->setValue(L"7");
        look();
        EXPECT_EQ(statusOf(c.button), L"") << c.name;
        // Opened again, the page does not bring it back.
        openSettings();
        EXPECT_EQ(statusOf(c.button), L"") << c.name;
    }
}

TEST_F(SettingsWriteStatusTest, AFailureIsNotHiddenByAnApplyPressedRightAfterIt)
{
    refuseWritesTo(5399, kDeviceFailure); // the Ethernet apply's string commit
    typeString(171, L"pool.ntp.org");
    ASSERT_TRUE(press(L"btnApplyEthernet"));
    ASSERT_TRUE(press(L"btnApplyRTC"));
    EXPECT_TRUE(tickUntil([&] {
        return statusOf(L"btnApplyEthernet") != kSaving && statusOf(L"btnApplyRTC") != kSaving;
    }));
    EXPECT_EQ(statusOf(L"btnApplyEthernet"), kDeviceFailureText);
    EXPECT_EQ(statusOf(L"btnApplyRTC"), kDone);
}

// A result shows on its own device's page only, and is there when that page
// is opened again.
TEST_F(SettingsWriteStatusTest, AResultNeverChangesAnotherDevicesPageAndWaitsOnItsOwn)
{
    constexpr std::uint8_t kOther = 18;
    m_line.bus().addDevice(DeviceFixture::spec(kOther));
    const auto& connection = m_line.connection();
    connection->postAddEndpoint(kOther);
    int32_t other = 0;
    ASSERT_TRUE(tickUntil([&] { return (other = connection->endpointIdByAddress(kOther)) != 0; }));
    connection->postLoad();
    ASSERT_TRUE(tickUntil([&] { return ZelEndpoint(other).header().isValid(); }));

    // Refused while the other device's page is shown.
    refuseWritesTo(1800, kDeviceFailure);
    element(L"sec_coils")->setChecked(!element(L"sec_coils")->checked());
    ASSERT_TRUE(press(L"btnApplySecurity"));
    ASSERT_TRUE(open(L"edit_device.html?dev=" + std::to_wstring(other)));
    ASSERT_TRUE(tickUntil([&] { return logHas("Write Failure. Modbus error code:4"); }));
    EXPECT_EQ(statusOf(L"btnApplySecurity"), L"");
    EXPECT_FALSE(element(L"btnApplySecurity")->hasAttribute(L"disabled"));

    ASSERT_TRUE(open(L"edit_device.html?dev=" + std::to_wstring(m_endpointId)));
    EXPECT_EQ(statusOf(L"btnApplySecurity"), kDeviceFailureText);
    EXPECT_EQ(element(L"btnApplySecurity_status")->className(), L"status status_fail");
    EXPECT_FALSE(element(L"btnApplySecurity")->hasAttribute(L"disabled"));

    // Until the next apply of that button.
    m_line.bus().setFaults(kAddress, SimFaults{});
    ASSERT_TRUE(tickUntil([&] { return !element(L"sec_coils")->hasAttribute(L"disabled"); }));
    element(L"sec_coils")->setChecked(!element(L"sec_coils")->checked());
    ASSERT_TRUE(press(L"btnApplySecurity"));
    EXPECT_EQ(statusOf(L"btnApplySecurity"), kSaving);
    ASSERT_TRUE(tickUntil([&] { return statusOf(L"btnApplySecurity") != kSaving; }));
    ASSERT_TRUE(open(L"edit_device.html?dev=" + std::to_wstring(other)));
    ASSERT_TRUE(open(L"edit_device.html?dev=" + std::to_wstring(m_endpointId)));
    EXPECT_EQ(statusOf(L"btnApplySecurity"), kDone);
    EXPECT_EQ(element(L"btnApplySecurity_status")->className(), L"status status_ok");
}

namespace {

class RuleSaveTest : public AlgoPageTest {
protected:
    // The first tick opens the start page: it is behind the test's pages.
    RuleSaveTest() { tick(); }

    // A rule the form accepts: thresholds on the temperature input.
    void fillValidRule()
    {
        window().markSelectedRegister(kAnalogKey);
        choose(L"cond", L"3");
        type(L"thr_on", L"50");
        type(L"thr_off", L"40");
    }
};

} // namespace

TEST_F(RuleSaveTest, ASaveWhoseConnectionIsRemovedEndsAndNoRuleEditorInheritsIt)
{
    SimDeviceLine elsewhere;
    const int32_t other = elsewhere.addDevice(DeviceFixture::kAddress);
    elsewhere.connection()->postLoad();
    ASSERT_TRUE(SimDeviceLine::waitFor([&] { return ZelEndpoint(other).model().m_algorithmCount != 0; }));
    elsewhere.connection()->postReadConfigs(other, ConfigBlockMask::kInputs | ConfigBlockMask::kAlgorithms);
    ASSERT_TRUE(SimDeviceLine::waitFor([&] { return ZelEndpoint(other).inputConfig(1).unit() == 'D'; }));

    openRule(2);
    fillValidRule();
    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    ASSERT_EQ(element(L"btnApplyAlgo_status")->innerText(), kSaving);
    ZelConnection::remove(m_line.connection()->id());
    tick();
    EXPECT_EQ(element(L"btnApplyAlgo_status")->innerText(), kConnectionClosed);
    EXPECT_FALSE(element(L"btnApplyAlgo")->hasAttribute(L"disabled"));

    ASSERT_TRUE(open(L"edit_algo.html?dev=" + std::to_wstring(other) + L"&alg=2"));
    fillValidRule();
    window().refreshPage();
    EXPECT_FALSE(element(L"btnApplyAlgo")->hasAttribute(L"disabled"));
}


TEST_F(SettingsWriteStatusTest, SuccessComesOnlyAfterTheLastPacketOfTheApply)
{
    element(L"ph1")->setValue(L"+79001234567");
    typeString(111, L"Диспетчер");
    ASSERT_TRUE(press(L"btnApplySim"));
    std::uint16_t commit = 0;
    ASSERT_TRUE(tickUntil([&] {
        m_line.bus().withDevice(kAddress, [&](SimDevice& d) { commit = d.stringCommit(); });
        return statusOf(L"btnApplySim") != kSaving;
    }));
    EXPECT_EQ(statusOf(L"btnApplySim"), kDone);
    EXPECT_EQ(commit, 0x2B00) << "the commit, the apply's last packet, was taken before";
}

namespace {

// The clock goes in before the window and every connection, and out after.
struct ClockFirst {
    TestClock clock;
};

// A scan of the whole bus in a moment: each address without a device is
// given up after a few real milliseconds.
class ScanSaveTest : private ClockFirst, public SettingsWriteStatusTest {
protected:
    static constexpr int kFastRate = 40;
    std::atomic<int> m_rate{kFastRate};
    ClockDriver m_driver{clock, [this] { return m_rate.load(); }};
};

} // namespace

TEST_F(ScanSaveTest, ASaveQueuedBehindAScanEndsOnItsPageAndTheDeviceKeepsItsEntry)
{
    const auto& connection = m_line.connection();
    // The scan waits at its first address, before the device's, until the
    // save is queued behind it.
    m_rate = 0;
    connection->postScan();
    ASSERT_TRUE(tickUntil([&] { return connection->operationInfo().name == "scan"; }));
    const bool coils = !element(L"sec_coils")->checked();
    element(L"sec_coils")->setChecked(coils);
    ASSERT_TRUE(press(L"btnApplySecurity"));
    m_rate = kFastRate;

    ASSERT_TRUE(tickUntil([&] { return statusOf(L"btnApplySecurity") != kSaving; }, 30000));
    EXPECT_EQ(statusOf(L"btnApplySecurity"), kDone);
    EXPECT_GT(m_line.bus().requestCount(247), 0u) << "the scan went to its end";
    EXPECT_EQ(connection->endpointIds(), std::vector<int32_t>{m_endpointId});
    EXPECT_EQ(AppWindowTestAccess::activeEndpointId(window()), m_endpointId);
    // The form keeps what the user saved, from the image the device took it into.
    EXPECT_FALSE(element(L"sec_coils")->hasAttribute(L"disabled"));
    EXPECT_EQ(element(L"sec_coils")->checked(), coils);
}

// What the settings tabs show after an apply against a simulated device:
// success only once every packet of the apply was taken, the failure as soon
// as one of them is refused, and the failure still after the rest.
#include <functional>
#include <string>

#include "SelectChoice.h"
#include "SettingsPageFixture.h"
#include "tools/simulator/SimFaults.h"

namespace {

constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
constexpr const wchar_t* kDone = L"Запись успешно произведена";
constexpr std::uint8_t kDeviceFailure = 4;
constexpr const wchar_t* kDeviceFailureText = L"Отказ устройства";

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
             typeString(111, L"Дежурный");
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
}

TEST_F(SettingsWriteStatusTest, SuccessComesOnlyAfterTheLastPacketOfTheApply)
{
    element(L"ph1")->setValue(L"+79001234567");
    typeString(111, L"Дежурный");
    ASSERT_TRUE(press(L"btnApplySim"));
    std::uint16_t commit = 0;
    ASSERT_TRUE(tickUntil([&] {
        m_line.bus().withDevice(kAddress, [&](SimDevice& d) { commit = d.stringCommit(); });
        return statusOf(L"btnApplySim") != kSaving;
    }));
    EXPECT_EQ(statusOf(L"btnApplySim"), kDone);
    EXPECT_EQ(commit, 0x2B00) << "the commit, the apply's last packet, was taken before";
}

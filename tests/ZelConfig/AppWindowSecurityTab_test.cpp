// The security tab: protection flags and access levels in and out of the
// device's security block.
#include "SelectChoice.h"
#include "SettingsDeviceFixture.h"

#include "ZelHost/SecBlock.h"

using settingstest::SettingsPageTest;
using settingstest::writeWords;

namespace {

class SecurityTabTest : public SettingsPageTest {
protected:
    SecurityTabTest()
    {
        setModel('i', 'C'); // lockable, with a security block
        SecBlock security;
        security.setProtected(SecBlock::Guard::Coils, true);
        security.setProtected(SecBlock::Guard::Clock, true);
        security.setProtected(SecBlock::Guard::Reset, false);
        security.setTcpAccessLevel(2);
        security.setHardwareAccessLevel(1);
        {
            std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
            m_device->m_security = security;
        }
        openSettings();
        window().initSecurityTab();
        window().updateSecurityTab();
    }
};

} // namespace

TEST_F(SecurityTabTest, ShowsTheDevicesFlagsAndLevels)
{
    EXPECT_TRUE(element(L"sec_coils")->checked());
    EXPECT_FALSE(element(L"sec_cfg_alg_inp")->checked());
    EXPECT_TRUE(element(L"sec_rtc")->checked());
    EXPECT_FALSE(element(L"sec_reset")->checked());
    EXPECT_EQ(window().selectValue(L"sec_tcp_access"), L"2");
    EXPECT_EQ(window().selectValue(L"sec_hw_access"), L"1");
    EXPECT_FALSE(element(L"sec_tcp_access")->hasAttribute(L"disabled"));
    EXPECT_EQ(element(L"sec_switch_div")->styleText().find(L"none"), std::wstring::npos);
}

TEST_F(SecurityTabTest, ABlockNotReadYetLeavesTheFieldsLocked)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->m_security.bytes()[2] = 0x7F;
    }
    window().initSecurityTab();
    window().updateSecurityTab();
    EXPECT_TRUE(locked(L"sec_coils"));
    EXPECT_TRUE(element(L"sec_tcp_access")->hasAttribute(L"disabled"));
}

TEST_F(SecurityTabTest, ReadsLevelsIntoTheirBits)
{
    const struct {
        const wchar_t* tcp;
        const wchar_t* hardware;
        bool valid;
        int tcpLevel;
        int hardwareLevel;
    } cases[] = {
        {L"0", L"0", true, 0, 0},
        {L"2", L"2", true, 2, 2},
        {L"3", L"7", true, 3, 1}, // an unknown hardware level keeps the device's
        {L"4", L"0", false, 2, 1},
    };
    for (const auto& c : cases) {
        chooseOption(*element(L"sec_tcp_access"), c.tcp);
        chooseOption(*element(L"sec_hw_access"), c.hardware);
        SecBlock block = ZelEndpoint(m_endpointId).security();
        EXPECT_EQ(window().readSecurityForm(&block), c.valid) << c.tcp;
        EXPECT_EQ(block.tcpAccessLevel(), c.tcpLevel) << c.tcp;
        EXPECT_EQ(block.hardwareAccessLevel(), c.hardwareLevel) << c.hardware;
    }
}

TEST_F(SecurityTabTest, TcpLevelTwoSetsOnlyBitNine)
{
    SecBlock block;
    ASSERT_TRUE(window().readSecurityForm(&block));
    EXPECT_EQ((block.bytes()[7] & 0x07), 0x02);
}

TEST_F(SecurityTabTest, ApplyWritesTheBlockEvenUnchanged)
{
    follow(L"@applySec");
    EXPECT_EQ(element(L"btnApplySecurity_status")->innerText(), L"Сохранение настроек ...");
    EXPECT_EQ(writeWords(postedCommands()), (std::vector<std::string>{">SECURITY"}));

    element(L"sec_cfg_alg_inp")->setChecked(true);
    follow(L"@applySec");
    EXPECT_TRUE(ZelEndpoint(m_endpointId).security().isProtected(SecBlock::Guard::Configuration));
}

// The security tab: protection flags and access levels in and out of the
// device's security block.
#include "SelectChoice.h"
#include "SettingsDeviceFixture.h"

#include <map>
#include <utility>
#include <vector>

#include "ZelHost/SecBlock.h"

using settingstest::SettingsPageTest;
using settingstest::writeWords;

namespace {

class SecurityTabTest : public SettingsPageTest {
protected:
    // The fixture sets the model, stores a security block with two guards on, one off and TCP and
    // hardware levels 2 and 1, and shows the settings tab, so that every test starts from that
    // block on screen.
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
            // The device image is only written while holding the connection's recursive mutex,
            // here and in every test below.
            std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
            m_device->m_security = security;
        }
        openSettings();
        // Init then update, in this order, so the tab's fields show the block stored just above.
        window().initSecurityTab();
        window().updateSecurityTab();
    }
};

} // namespace

TEST_F(SecurityTabTest, ShowsTheDevicesFlagsAndLevels)
{
    EXPECT_TRUE(element(L"sec_coils")->checked());
    // The fixture never set the Configuration guard, which this box shows, so it starts unchecked.
    EXPECT_FALSE(element(L"sec_cfg_alg_inp")->checked());
    EXPECT_TRUE(element(L"sec_rtc")->checked());
    EXPECT_FALSE(element(L"sec_reset")->checked());
    EXPECT_EQ(window().selectValue(L"sec_tcp_access"), L"2");
    EXPECT_EQ(window().selectValue(L"sec_hw_access"), L"1");
    EXPECT_FALSE(element(L"sec_tcp_access")->hasAttribute(L"disabled"));
    // The switch section is shown: its style text holds no "none".
    EXPECT_EQ(element(L"sec_switch_div")->styleText().find(L"none"), std::wstring::npos);
}

TEST_F(SecurityTabTest, ABlockNotReadYetLeavesTheFieldsLocked)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        // Overwrites byte 2 with 0x7F, which the test expects to make the tab treat the block as
        // not yet read.
        m_device->m_security.bytes()[2] = 0x7F;
    }
    // Both steps run again so the tab sees the changed byte.
    window().initSecurityTab();
    window().updateSecurityTab();
    EXPECT_TRUE(locked(L"sec_coils"));
    EXPECT_TRUE(element(L"sec_tcp_access")->hasAttribute(L"disabled"));
}

// While the block is not the device's (the image was reset for a restart),
// the tab shows nothing of it and saves nothing.
TEST_F(SecurityTabTest, ABlockNoLongerReadEmptiesAndLocksTheFieldsAndTheSaveWaits)
{
    ASSERT_FALSE(element(L"sec_tcp_access")->hasAttribute(L"disabled"));
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        // After the reset only the header is put back: the model code, state 1 and the register
        // block marked read, so the security block alone counts as not read.
        m_device->resetImage();
        m_device->m_header.setModelCode({'i', 'C'});
        m_device->m_header.setState(1);
        m_device->markBlockRead(HdrBlock::kRegister);
    }
    // The live refresh is the step expected to empty and lock the tab.
    window().refreshLiveValues();
    EXPECT_TRUE(locked(L"sec_coils"));
    EXPECT_TRUE(element(L"sec_tcp_access")->hasAttribute(L"disabled"));
    EXPECT_EQ(window().selectValue(L"sec_tcp_access"), L"");

    follow(L"@applySec");
    EXPECT_EQ(element(L"btnApplySecurity_status")->innerText(), L"Настройки устройства ещё не прочитаны");
    // The refused apply posts no write command at all.
    EXPECT_TRUE(writeWords(postedCommands()).empty());
}

// Each level the select offers, written into the block and shown by the
// device view, reads as the select named it; the lowest level (all bits
// set, as every protection bit, protects) allows nothing.
TEST_F(SecurityTabTest, AccessLevelsSayWhatTheirBitsDoOnBothPages)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->m_ethernet.setIp({192, 168, 1, 77}); // a network block, so the view shows the access
    }
    const auto optionTexts = [&](const wchar_t* select) {
        std::vector<std::pair<std::wstring, std::wstring>> texts; // value, text
        // Collects each option's value and text in the select's order, so the first and last
        // entries are the lowest and highest levels.
        for (const fakedom::Node* option : element(select)->options())
            texts.emplace_back(option->optionValue(), option->innerText());
        return texts;
    };
    const auto tcpOptions = optionTexts(L"sec_tcp_access");
    ASSERT_EQ(tcpOptions.size(), 4u);
    EXPECT_EQ(tcpOptions.front().second, L"Отключен");
    EXPECT_EQ(tcpOptions.back().second, L"Полный доступ");
    for (const auto& [value, shown] : tcpOptions) {
        // Reopened on each pass because the previous pass left the log page open.
        ASSERT_TRUE(open(L"edit_device.html"));
        chooseOption(*element(L"sec_tcp_access"), value);
        // Each pass starts from the endpoint's block, which the form read does not change, so one
        // level cannot leak into the next.
        SecBlock block = ZelEndpoint(m_endpointId).security();
        ASSERT_TRUE(window().readSecurityForm(&block));
        {
            std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
            m_device->m_security = block;
        }
        ASSERT_TRUE(open(L"log.html"));
        EXPECT_EQ(element(L"inf_modbus_mode")->innerText(), shown) << value;
    }

    ASSERT_TRUE(open(L"edit_device.html"));
    // The expected bits under mask 0x60 of byte 9, keyed by the option text, so each option is
    // checked by what it says.
    const std::map<std::wstring, std::uint8_t> hardwareBits = {
        {L"Нет доступа", 0x60}, {L"Ограниченный доступ", 0x20}, {L"Полный доступ", 0x00}};
    const auto hardwareOptions = optionTexts(L"sec_hw_access");
    ASSERT_EQ(hardwareOptions.size(), hardwareBits.size());
    for (const auto& [value, shown] : hardwareOptions) {
        chooseOption(*element(L"sec_hw_access"), value);
        SecBlock block = ZelEndpoint(m_endpointId).security();
        ASSERT_TRUE(window().readSecurityForm(&block));
        // Fails when an option's text is not a key of the map, so a new or renamed level cannot
        // pass unchecked.
        ASSERT_EQ(hardwareBits.count(shown), 1u) << value;
        EXPECT_EQ(block.bytes()[9] & 0x60, hardwareBits.at(shown)) << value;
    }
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
    // Each case reads into a fresh copy of the endpoint's block, whose levels stay 2 and 1 from
    // the fixture. TCP "4" is refused, and the whole block then keeps the device's 2 and 1,
    // including the hardware level, even though "0" was chosen.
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
    // The form still holds the fixture's TCP level 2. Read into a default block, the low three
    // bits of byte 7 must come out as exactly 2.
    ASSERT_TRUE(window().readSecurityForm(&block));
    EXPECT_EQ((block.bytes()[7] & 0x07), 0x02);
}

TEST_F(SecurityTabTest, ApplyWritesTheBlockEvenUnchanged)
{
    // The form is unchanged from the device's block, yet the apply still posts a write.
    follow(L"@applySec");
    EXPECT_EQ(element(L"btnApplySecurity_status")->innerText(), L"Сохранение настроек ...");
    element(L"sec_cfg_alg_inp")->setChecked(true);
    follow(L"@applySec");
    std::vector<std::string> saves;
    // Only the commands that start with ">SECURITY" are kept, so other queued commands do not
    // change the count of two.
    for (const std::string& command : postedCommands()) {
        if (command.starts_with(">SECURITY"))
            saves.push_back(command);
    }
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_FALSE(settingstest::writtenBlock<SecBlock>({saves[0]}, ">SECURITY").isProtected(SecBlock::Guard::Configuration));
    // The second save carries the Configuration guard, set by the box checked between the two
    // applies.
    EXPECT_TRUE(settingstest::writtenBlock<SecBlock>({saves[1]}, ">SECURITY").isProtected(SecBlock::Guard::Configuration));
    // The image takes the block once the device accepted it; this one never answers.
    EXPECT_FALSE(ZelEndpoint(m_endpointId).security().isProtected(SecBlock::Guard::Configuration));
}

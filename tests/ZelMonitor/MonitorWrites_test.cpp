// The monitor changes nothing on a device but its clock, whatever link or
// page asks it to.
#include "ZelConfig/SettingsDeviceFixture.h"

#include <algorithm>

namespace {

class MonitorWritesTest : public settingstest::SettingsPageTest {
protected:
    MonitorWritesTest() { setModel('i', 'C'); }
    bool shown(const wchar_t* id) const { return element(id)->styleText().find(L"none") == std::wstring::npos; }
};

} // namespace

TEST_F(MonitorWritesTest, RefusesTheOutputSwitchesAndTheResetButSetsTheClock)
{
    openSettings();
    const std::wstring device = std::to_wstring(m_endpointId);
    EXPECT_FALSE(follow(pageUrl(L"edit_device.html@COIL_ON_" + device + L":702")));
    EXPECT_FALSE(follow(pageUrl(L"edit_device.html@COIL_OFF_" + device + L":702")));
    EXPECT_FALSE(logHas("Set coil"));

    // The progress page, reached through a plain link of the program's folder.
    ASSERT_TRUE(open(L"modal.html?op=rfact"));
    EXPECT_TRUE(shown(L"reset_fail"));
    EXPECT_FALSE(shown(L"r1"));

    EXPECT_FALSE(follow(pageUrl(L"modal.html@rtcSync")));
    std::vector<std::string> words;
    for (const std::string& command : postedCommands()) {
        words.push_back(command.substr(0, command.find_first_of("@|(")));
    }
    EXPECT_EQ(std::count(words.begin(), words.end(), "SETCOIL"), 0);
    EXPECT_EQ(std::count(words.begin(), words.end(), "RESET_EP"), 0);
    EXPECT_EQ(std::count(words.begin(), words.end(), ">RTC"), 1);
}

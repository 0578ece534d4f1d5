// What the monitor's main window does differently: its caption, the main
// page's program name and the reduced set of link commands and page URLs.
#include "ZelConfig/AppWindowFixture.h"

using apptest::AppWindowTest;

namespace {

class MonitorWindowTest : public AppWindowTest {
protected:
    MonitorWindowTest()
    {
        for (const wchar_t* file : {L"main.html", L"log.html", L"edit_device.html", L"edit_algo.html", L"modal.html"})
            m_pages[file] = L"<span id=software_type></span>";
        tick();
    }
};

} // namespace

TEST_F(MonitorWindowTest, CaptionAndProgramName)
{
    wchar_t text[64] = {};
    GetWindowTextW(window().hwnd(), text, 64);
    EXPECT_STREQ(text, L"Монитор ЗЕЛ");
    EXPECT_EQ(element(L"software_type")->innerText(), L"Монитор");
}

TEST_F(MonitorWindowTest, ApplyCommandsAreNoCommands)
{
    EXPECT_TRUE(follow(pageUrl(L"main.html@applyEthernet")));
    EXPECT_TRUE(follow(pageUrl(L"main.html@applyAlgo")));
    EXPECT_FALSE(follow(L"http://x/main.html@applySim"));
    EXPECT_TRUE(logHas("Wrong URL: http://x/main.html@applySim"));
    EXPECT_FALSE(follow(pageUrl(L"main.html@updateDevs")));
    EXPECT_FALSE(follow(pageUrl(L"main.html@rtcSync3")));
}

TEST_F(MonitorWindowTest, OnlyTheDeviceViewLinkSelectsADevice)
{
    AppWindowTestAccess::activeEndpointId(window()) = 8;
    EXPECT_TRUE(open(L"edit_device.html?dev=12"));
    EXPECT_TRUE(open(L"edit_algo.html?dev=12&alg=2"));
    EXPECT_EQ(AppWindowTestAccess::editedAlgorithmIndex(window()), -1);
    EXPECT_FALSE(logHas("setActiveDevice"));
    EXPECT_TRUE(open(L"log.html?dev=12"));
    EXPECT_TRUE(logHas("setActiveDevice(): invalid endpoint 12"));
    EXPECT_EQ(AppWindowTestAccess::activeEndpointId(window()), 8);

    // Links from outside the program folder with a page query are refused.
    EXPECT_FALSE(follow(L"http://x/modal.html?factory"));
}

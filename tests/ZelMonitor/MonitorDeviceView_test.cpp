// The monitor's device view shows the outputs without switches.
#include <gtest/gtest.h>

#include "ZelConfig/AppWindowFixture.h"
#include "ZelConfig/DeviceImageFixture.h"

// Joins the app window with the device image fixture, which supplies giveModel, cache and
// m_endpointId.
class MonitorDeviceViewTest : public apptest::AppWindowTest, public DeviceImage
{
};

TEST_F(MonitorDeviceViewTest, OutputsShowTheirStatesWithoutSwitchLinks)
{
    giveModel({'i', 'C'}); // six outputs
    // Coil 701 is cached as set, so at least one output has a state to show.
    cache(RegisterKind::Coil, 701, 1);
    ASSERT_TRUE(open(L"log.html?dev=" + std::to_wstring(m_endpointId)));
    const fakedom::Node* coils = element(L"coils");
    ASSERT_NE(coils, nullptr);
    // One cell per output of the model: six.
    EXPECT_EQ(coils->descendants(L"td").size(), 6u);
    EXPECT_TRUE(coils->descendants(L"a").empty());
    // No COIL_ link command may appear anywhere in the markup.
    EXPECT_EQ(coils->innerHtml().find(L"COIL_"), std::wstring::npos);
}

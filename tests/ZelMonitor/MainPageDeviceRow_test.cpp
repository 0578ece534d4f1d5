// The monitor's device rows: a view link, but no configure link and no lock
// sign.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZelConfig/AppWindowFixture.h"
#include "ZelConfig/SilentConnections.h"
#include "ZelHost/DeviceModel.h"

namespace {

// Fixture for the monitor's main page, built on the shared app window test.
class MonitorMainPageTest : public apptest::AppWindowTest {
protected:
    // The model tables are set up in the constructor, before any test body adds a device.
    MonitorMainPageTest() { initDeviceModels(); }
    // Connections the test opened are removed when it ends, so none carry over to the next test.
    ~MonitorMainPageTest() override { removeAllConnections(); }
};

TEST_F(MonitorMainPageTest, DeviceRowOffersOnlyTheViewAndTheAlarm)
{
    const auto rtu = openSilentConnection({"RTU", "COM9", 0, 19200});
    ASSERT_TRUE(rtu);
    // A lockable model, locked, with one urgent rule whose trigger is active.
    const int32_t device = addSilentDevice(*rtu, 17, {'i', 'E'}, "Pumps");
    setSilentRule(*rtu, device, 0, true);
    cacheInputRegister(*rtu, device, 122, 0x80);
    cacheInputRegister(*rtu, device, 112, 0x80);
    // A second device given only an address, with no model or name; its row must offer no link at
    // all.
    const int32_t unread = addSilentDevice(*rtu, 4);
    ASSERT_TRUE(open(L"main.html"));

    const std::wstring dev = L"dev=" + std::to_wstring(device);
    const fakedom::Node* row = element((L"Dev" + std::to_wstring(device)).c_str());
    ASSERT_NE(row, nullptr);
    // Links are taken in document order, and one without an href counts as an empty string, which
    // fails the comparison.
    std::vector<std::wstring> hrefs;
    for (const fakedom::Node* link : row->descendants(L"a"))
        hrefs.push_back(link->attribute(L"href").value_or(L""));
    // Exactly two links: the view opened on its alg tab, then the plain view. A configure link
    // would make a third.
    EXPECT_EQ(hrefs, (std::vector<std::wstring>{L"log.html?" + dev + L";tab=alg", L"log.html?" + dev}));
    // The lock sign must be absent even though the device is locked.
    EXPECT_EQ(row->innerText().find(L"\U0001F512"), std::wstring::npos);

    const fakedom::Node* bare = element((L"Dev" + std::to_wstring(unread)).c_str());
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->descendants(L"a").empty());
}

} // namespace

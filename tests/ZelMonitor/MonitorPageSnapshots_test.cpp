// The monitor's pages as it shows the simulated "ЗЕЛ Р51" (see
// PageSnapshotFixture.h): no configure links, no output switches.
#include "ZelConfig/PageSnapshotFixture.h"

namespace {

using MonitorPageSnapshots = PageSnapshotTest;

} // namespace

TEST_F(MonitorPageSnapshots, MainPageAndDeviceView)
{
    addDeviceWithActiveRules();
    openDeviceView();
    snapshot(L"monitor-device-log");
    openDeviceView(L"&tab=alg");
    waitForClass(L"algst4");
    snapshot(L"monitor-device-rules");
    openMainPage();
    snapshot(L"monitor-main");
}

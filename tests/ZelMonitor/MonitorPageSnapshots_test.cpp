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
    openMainPage();
    snapshot(L"monitor-main");
}

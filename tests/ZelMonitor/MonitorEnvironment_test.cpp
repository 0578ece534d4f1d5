/*
 * Sets up the monitor's environment under a scratch folder and checks where its paths land. The
 * shared data root and device cache sit under Tolvek/Zel, while its logs go to a folder named
 * after its own application id. The configurator's folder must not be created.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ZelConfig/AppEnvironment.h"
#include "ZelConfig/AppPaths.h"
#include "ZelConfig/ApplicationId.h"
#include "ZelConfig/ScratchFolder.h"
#include "ZelHost/ZelHostFolders.h"
#include "qv4/core/Logger.h"

namespace {

TEST(MonitorEnvironment, KeepsItsOwnLogsBesideTheSharedDataOfTheConfigurator)
{
    EXPECT_STREQ(kApplicationId, L"TolvekZELMonitor");

    ScratchFolder appData;
    setUpEnvironmentUnder(appData.wide(), kApplicationId, "Oct 30 2023 12:47:45");
    qv4::appLogger.open(L"");

    const std::filesystem::path root = appData.path() / "Tolvek" / "Zel";
    EXPECT_EQ(g_dataRoot, root.wstring());
    EXPECT_EQ(deviceCacheFolder(), (root / "Devices").wstring());
    EXPECT_EQ(g_dumpDir, (root / "TolvekZELMonitor" / "logs").wstring());
    const std::string log = readBytes(root / "TolvekZELMonitor" / "logs" / "zel-monitor.log");
    // The start line carries the application id and ends in CR LF.
    EXPECT_NE(log.find(" TolvekZELMonitor started\r\n"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(root / "TolvekZELConfig"));

    // Clears the process-wide log folder, cache folder and exception filter so later tests start
    // without them.
    setConnectionLogFolder("");
    setDeviceCacheFolder("");
    SetUnhandledExceptionFilter(nullptr);
}

} // namespace

/*
 * Runs the program on the calling thread. It finds the executable's folder and sets up the
 * environment and device host. It then loads the configuration file from the data root, or
 * defaults, into the main window and runs the message loop. Once the loop ends it stops every
 * connection and logs the exit code.
 */
#include "ZelConfig/ApplicationRun.h"

#include <windows.h>

#include <string>

#include "ZelConfig/AppEnvironment.h"
#include "ZelConfig/AppPaths.h"
#include "ZelConfig/AppShutdown.h"
#include "ZelConfig/AppWindow.h"
#include "ZelConfig/ApplicationId.h"
#include "ZelConfig/DeviceHostHooks.h"
#include "ZelHost/DeviceModel.h"
#include "qv4/nt/MessageLoop.h"

int runApplication(const char* buildStamp)
{
    wchar_t modulePath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    g_exeDir = folderOfPath(modulePath);

    setUpEnvironment(kApplicationId, buildStamp);
    initDeviceModels();
    installDeviceHostHooks();
    const std::wstring configPath = g_dataRoot + L"\\zel.default.config";

    AppWindow window;
    window.loadConfigurationOrDefaults(configPath);
    const int exitCode = qv4::runMessageLoop(window.hwnd(), SW_SHOWNORMAL);

    // The window outlives every connection thread.
    stopAllConnections();
    logApplicationExit(exitCode);
    return exitCode;
}

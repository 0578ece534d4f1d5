#include "ZelConfig/AppEnvironment.h"

#include <windows.h>
#include <shlobj.h>

#include <ostream>

#include "ZelConfig/AppPaths.h"
#include "ZelConfig/ApplicationId.h"
#include "ZelConfig/CrashDump.h"
#include "ZelHost/ZelHostFolders.h"
#include "qv4/core/Logger.h"

void setUpEnvironment(const std::wstring& applicationId, const char* buildStamp)
{
    // A missing folder leaves the buffer empty: the data root is then
    // "\Tolvek\Zel" alone.
    wchar_t localAppData[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, localAppData, CSIDL_LOCAL_APPDATA, FALSE);
    setUpEnvironmentUnder(localAppData, applicationId, buildStamp);
}

void setUpEnvironmentUnder(const std::wstring& localAppData, const std::wstring& applicationId,
                           const char* buildStamp)
{
    // Folder creation results are ignored: a folder that cannot be made
    // shows up as files that cannot be opened, which every writer survives.
    g_dataRoot = localAppData + L"\\Tolvek\\Zel";
    const std::wstring programFolder = g_dataRoot + L"\\" + applicationId;
    SHCreateDirectoryExW(nullptr, programFolder.c_str(), nullptr);

    const std::wstring devices = g_dataRoot + L"\\Devices";
    SHCreateDirectoryExW(nullptr, devices.c_str(), nullptr);
    setDeviceCacheFolder(devices);

    const std::wstring logs = programFolder + L"\\logs";
    SHCreateDirectoryExW(nullptr, logs.c_str(), nullptr);
    setConnectionLogFolder(logs);

    g_dumpDir = logs;
    SetUnhandledExceptionFilter(writeCrashDump);

    qv4::appLogger.open(logs + kApplicationLogName);
    qv4::appLogger.startDatedLine() << applicationId << L" started" << std::endl;
    qv4::appLogger.stream() << L"Application built on " << qv4::StringRef(buildStamp).toWString() << std::endl;
}

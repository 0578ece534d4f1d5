#pragma once
// The program's environment on disk: the data root under the user's local
// application-data folder, the shared "Devices" folder, the program's own
// "logs" folder, the crash-dump filter and the application log.
#include <string>

// Sets g_dataRoot and g_dumpDir, makes the folders, hands the traffic-log and
// device-cache folders to the device host, installs the crash-dump filter
// and opens the application log with its start line and the build line
// ("Application built on " + buildStamp, as "Oct 30 2023 12:47:45").
void setUpEnvironment(const std::wstring& applicationId, const char* buildStamp);

// The same under the given local application-data folder.
void setUpEnvironmentUnder(const std::wstring& localAppData, const std::wstring& applicationId,
                           const char* buildStamp);

#include "ZelHost/ZelHostFolders.h"

#include <mutex>

namespace {

std::mutex g_foldersMutex;
std::string g_connectionLogFolder;
std::string g_deviceCacheFolder;

} // namespace

void setConnectionLogFolder(qv4::StringRef folder)
{
    std::string text = folder.toString();
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    g_connectionLogFolder = std::move(text);
}

std::string connectionLogFolder()
{
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    return g_connectionLogFolder;
}

void setDeviceCacheFolder(qv4::StringRef folder)
{
    std::string text = folder.toString();
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    g_deviceCacheFolder = std::move(text);
}

std::string deviceCacheFolder()
{
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    return g_deviceCacheFolder;
}

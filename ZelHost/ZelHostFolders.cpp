/*
 * Holds the two process-wide folder paths as wide strings behind one mutex. Setters convert the
 * folder outside the lock, and getters return a copy taken under it.
 */
#include "ZelHost/ZelHostFolders.h"

#include <mutex>

namespace {

std::mutex g_foldersMutex;
std::wstring g_connectionLogFolder;
std::wstring g_deviceCacheFolder;

} // namespace

void setConnectionLogFolder(qv4::StringRef folder)
{
    std::wstring text = folder.toWString();
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    g_connectionLogFolder = std::move(text);
}

std::wstring connectionLogFolder()
{
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    // Returning by value means callers never see a string that is half replaced.
    return g_connectionLogFolder;
}

void setDeviceCacheFolder(qv4::StringRef folder)
{
    std::wstring text = folder.toWString();
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    g_deviceCacheFolder = std::move(text);
}

std::wstring deviceCacheFolder()
{
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    return g_deviceCacheFolder;
}

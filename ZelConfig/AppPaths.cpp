/*
 * Defines the process-wide path globals and derives a path's folder.
 */
#include "ZelConfig/AppPaths.h"

std::wstring g_dumpDir;
std::wstring g_dataRoot;
std::wstring g_exeDir;

std::wstring folderOfPath(qv4::StringRef path)
{
    const std::wstring text = path.toWString();
    const std::size_t slash = text.rfind(L'\\');
    // C:\App\zel.exe gives C:\App\, keeping the backslash for appending.
    return slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
}

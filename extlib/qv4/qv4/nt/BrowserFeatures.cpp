/*
 * Writes per-program browser feature switches for the current user. The value name is the running
 * program's file name, taken from its full path. It is stored under one key per feature, which is
 * created when missing.
 */
#include "qv4/nt/BrowserFeatures.h"

#include <string>

namespace qv4 {

namespace {

constexpr DWORD kPathCapacity = MAX_PATH;

} // namespace

HRESULT setBrowserFeature(const StringRef& feature, uint32_t value)
{
    wchar_t path[kPathCapacity] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, kPathCapacity);
    // A path that does not fit comes back cut: it would name the wrong program.
    if (length == 0 || length >= kPathCapacity)
        return E_FAIL;
    const std::wstring program(path, length);
    // Either separator counts, and with none the whole path is the name; C:\app\viewer.exe gives
    // viewer.exe.
    const size_t separator = program.find_last_of(L"\\/");
    const std::wstring valueName = separator == std::wstring::npos ? program : program.substr(separator + 1);

    const std::wstring key =
        L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\" + feature.toWString();
    HKEY handle = nullptr;
    if (RegCreateKeyW(HKEY_CURRENT_USER, key.c_str(), &handle) != ERROR_SUCCESS)
        return E_FAIL;
    const DWORD data = value;
    // Stored as a 4-byte REG_DWORD read from the local copy.
    const LSTATUS written = RegSetValueExW(handle, valueName.c_str(), 0, REG_DWORD,
                                           reinterpret_cast<const BYTE*>(&data), sizeof(data));
    RegCloseKey(handle);
    return written == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT setBrowserEmulation(uint32_t value)
{
    return setBrowserFeature(L"FEATURE_BROWSER_EMULATION", value);
}

HRESULT setGpuRendering(bool enabled)
{
    return setBrowserFeature(L"FEATURE_GPU_RENDERING", enabled ? 1 : 0);
}

HRESULT setNavigationSounds(bool enabled)
{
    // The switch disables sounds, so enabled writes 0 and disabled writes 1.
    return setBrowserFeature(L"FEATURE_DISABLE_NAVIGATION_SOUNDS", enabled ? 0 : 1);
}

} // namespace qv4

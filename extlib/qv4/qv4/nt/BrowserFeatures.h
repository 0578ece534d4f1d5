#pragma once
// The current user's browser feature switches for this program, kept in the
// registry under ...\Internet Explorer\Main\FeatureControl\<feature>, in a
// DWORD named after the program file.
#include "qv4/core/StringRef.h"

#include <windows.h>

#include <cstdint>

namespace qv4 {

// E_FAIL when the program path or the registry cannot be had.
HRESULT setBrowserFeature(const StringRef& feature, uint32_t value);
// The engine's document mode; 11001 renders as Internet Explorer 11 in edge mode.
HRESULT setBrowserEmulation(uint32_t value);
HRESULT setGpuRendering(bool enabled);
HRESULT setNavigationSounds(bool enabled);

} // namespace qv4

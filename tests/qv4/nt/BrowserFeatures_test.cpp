/*
 * Checks that each feature setter writes a DWORD switch under the current user's feature-control
 * keys, in a value named after the test executable. takeSwitch reads that value and then deletes
 * it, so each setter call is paired with exactly one take and a run leaves no values behind.
 */
#include "qv4/nt/BrowserFeatures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const wchar_t* const kFeatureControl = L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\";

// The switch of this program (its file name) under the feature's key; the
// value is removed again.
std::optional<DWORD> takeSwitch(const std::wstring& feature)
{
    const std::wstring key = kFeatureControl + feature;
    DWORD value = 0;
    DWORD size = sizeof value;
    // The read status is checked only after the delete, so the value is removed even when the read
    // fails.
    const LSTATUS read =
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"qv4nt_tests.exe", RRF_RT_REG_DWORD, nullptr, &value, &size);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"qv4nt_tests.exe");
    if (read != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

} // namespace

TEST(BrowserFeatures, WritesTheSwitchesNamedAfterTheProgramFile)
{
    EXPECT_EQ(qv4::setBrowserEmulation(11001), S_OK);
    EXPECT_EQ(takeSwitch(L"FEATURE_BROWSER_EMULATION"), 11001u);

    EXPECT_EQ(qv4::setGpuRendering(true), S_OK);
    EXPECT_EQ(takeSwitch(L"FEATURE_GPU_RENDERING"), 1u);
    EXPECT_EQ(qv4::setNavigationSounds(true), S_OK);
    // The switch is named for disabling sounds, so turning them on writes 0 and turning them off
    // writes 1.
    EXPECT_EQ(takeSwitch(L"FEATURE_DISABLE_NAVIGATION_SOUNDS"), 0u);
    EXPECT_EQ(qv4::setNavigationSounds(false), S_OK);
    EXPECT_EQ(takeSwitch(L"FEATURE_DISABLE_NAVIGATION_SOUNDS"), 1u);

    EXPECT_EQ(qv4::setBrowserFeature("FEATURE_X", 7), S_OK);
    EXPECT_EQ(takeSwitch(L"FEATURE_X"), 7u);
    // takeSwitch removes only the value, so the key of this made-up feature is deleted here as
    // well.
    RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(kFeatureControl) + L"FEATURE_X").c_str());
}

/*
 * Tests uptimeText, which makes the device's uptime text from two sets of register readings: a
 * status word at 112 with a millisecond count split high at 114 and low at 115, and a coarse count
 * at 101 in units of 4096 ms used when the first set is incomplete. uptimeMinutesText formats a
 * count of minutes.
 */
#include <gtest/gtest.h>

#include "ZelConfig/UptimeText.h"

namespace {

// 113 holds 0; ms is split into its high 16 bits at 114 and its low 16 bits at 115.
RegisterReadings statusRegisters(uint16_t status, uint32_t ms)
{
    return {{112, {status, 0}}, {113, {0, 0}}, {114, {static_cast<uint16_t>(ms >> 16), 0}},
            {115, {static_cast<uint16_t>(ms & 0xFFFF), 0}}};
}

RegisterReadings coarseRegister(uint16_t value)
{
    return {{101, {value, 0}}};
}

TEST(UptimeText, FromMillisecondCount)
{
    EXPECT_EQ(uptimeText(statusRegisters(0, 45 * 60000), {}), L"0ч 45мин");
    // 26 hours and 5 minutes show as 1 day, 2 hours and 05 minutes, minutes in two digits.
    EXPECT_EQ(uptimeText(statusRegisters(0, ((24 + 2) * 60 + 5) * 60000u), {}), L"1д 2ч 05мин");
    // Above 2^31 ms: the count is unsigned.
    EXPECT_EQ(uptimeText(statusRegisters(0, 2592000000u), {}), L"30д 0ч 00мин");
    // 59999 ms are under a minute; a complete count is used even when the coarse register holds
    // 0xFFFF.
    EXPECT_EQ(uptimeText(statusRegisters(0, 59999), coarseRegister(0xFFFF)), L"0ч 00мин");
}

TEST(UptimeText, PastTheCountWhateverItHolds)
{
    // With status 0x08 set, the text is a fixed "more than 49 days" whatever the count holds.
    EXPECT_EQ(uptimeText(statusRegisters(0x08, 12345678), {}), L"более 49 дней");
    EXPECT_EQ(uptimeText(statusRegisters(0x0F, 0), {}), L"более 49 дней");
}

TEST(UptimeText, CoarseRegisterWhenTheCountIsIncomplete)
{
    RegisterReadings incomplete = statusRegisters(0, 45 * 60000);
    // Without 113 the millisecond set is incomplete, so 660 from 101 is used instead.
    incomplete.erase(113);
    // 660 units of 4096 ms are 45 minutes and a little.
    EXPECT_EQ(uptimeText(incomplete, coarseRegister(660)), L"0ч 45мин");
    // 0xFFFF units of 4096 ms are a little over 3 days, shown as "more than 3 days".
    EXPECT_EQ(uptimeText({}, coarseRegister(0xFFFF)), L"более 3 дней");
    EXPECT_EQ(uptimeText({}, coarseRegister(0)), L"0ч 00мин");
    // Neither set usable: the text is "unknown".
    EXPECT_EQ(uptimeText(incomplete, {}), L"неизвестно");
}

TEST(UptimeText, DaysOnlyFromTwentyFourHours)
{
    EXPECT_EQ(uptimeMinutesText(23 * 60 + 59), L"23ч 59мин");
    EXPECT_EQ(uptimeMinutesText(24 * 60), L"1д 0ч 00мин");
}

} // namespace

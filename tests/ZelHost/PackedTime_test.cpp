/*
 * Tests the packing of a device date-time into a PackedTime and its text form. Going by the
 * expectations, months since January 2020 sit from bit 22, the day from bit 17, the hour from bit
 * 12, the minute from bit 6 and the second in the low bits. Zero means not set and formats as
 * "n/a". Packed values must round-trip and rise with time across month and year ends.
 * packDeviceTime must give the local time, or the test clock's time when one is installed.
 */
#include "ZelHost/PackedTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "TestClock.h"

namespace {

// Packs and then formats, so each case also checks the text form.
std::string text(const DeviceDateTime& t)
{
    return formatPackedTime(packTime(t)).cStr();
}

} // namespace

TEST(PackedTime, FieldsSitInTheirBits)
{
    // 5 March 2024 is month 50 after January 2020.
    const PackedTime v = packTime({2024, 3, 5, 14, 7, 9});
    // (2024 - 2020) * 12 + (3 - 1) = 50.
    EXPECT_EQ(v >> 22, 50u);
    EXPECT_EQ(v, (50u << 22) | (5u << 17) | (14u << 12) | (7u << 6) | 9u);
    EXPECT_EQ(formatPackedTime(v).cStr(), std::string("2024/03/05-14:07:09"));
    // The earliest time has month field 0 but day 1, so it packs to 1 << 17 and never to the "n/a"
    // value 0.
    EXPECT_EQ(packTime({2020, 1, 1, 0, 0, 0}), 1u << 17);
}

TEST(PackedTime, NotSet)
{
    EXPECT_EQ(formatPackedTime(0).cStr(), std::string("n/a"));
}

TEST(PackedTime, RoundTripsAndOrderAcrossMonthAndYearEnds)
{
    // Consecutive moments: each packs to a larger value and unpacks to itself.
    const DeviceDateTime times[] = {
        {2020, 1, 1, 0, 0, 0},     {2020, 1, 31, 23, 59, 59}, {2020, 2, 1, 0, 0, 0},
        {2020, 2, 29, 23, 59, 59}, {2020, 3, 1, 0, 0, 0},     {2020, 12, 31, 23, 59, 59},
        {2021, 1, 1, 0, 0, 0},     {2023, 11, 30, 23, 59, 59}, {2023, 12, 1, 0, 0, 0},
        {2023, 12, 31, 23, 59, 59}, {2024, 1, 1, 0, 0, 0},    {2099, 12, 31, 23, 59, 59},
        {2100, 1, 1, 0, 0, 0},     {2105, 4, 30, 23, 59, 59},
    };
    // Starting at 0 also checks that the first real time packs above the not-set value.
    PackedTime previous = 0;
    for (const DeviceDateTime& t : times) {
        const PackedTime v = packTime(t);
        const DeviceDateTime back = unpackTime(v);
        SCOPED_TRACE(text(t));
        EXPECT_GT(v, previous);
        EXPECT_EQ(back.year, t.year);
        EXPECT_EQ(back.month, t.month);
        EXPECT_EQ(back.day, t.day);
        EXPECT_EQ(back.hour, t.hour);
        EXPECT_EQ(back.minute, t.minute);
        EXPECT_EQ(back.second, t.second);
        previous = v;
    }
    EXPECT_EQ(text({2023, 12, 31, 23, 59, 59}), "2023/12/31-23:59:59");
    EXPECT_EQ(text({2024, 1, 1, 0, 0, 0}), "2024/01/01-00:00:00");
    // (2105 - 2020) * 12 + (4 - 1) = 1023, the largest value of a 10-bit month field.
    EXPECT_EQ(text({2105, 4, 30, 23, 59, 59}), "2105/04/30-23:59:59"); // the last month the field holds
}

TEST(PackedTime, DeviceTimeIsTheLocalTime)
{
    auto localNow = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_s(&local, &now);
        return packTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec});
    };
    // Local time is read just before and just after, so the packed value must lie between the two
    // even if a second passes.
    const PackedTime before = localNow();
    const PackedTime v = packDeviceTime();
    const PackedTime after = localNow();
    EXPECT_LE(before, v);
    EXPECT_LE(v, after);
}

TEST(PackedTime, DeviceTimeFollowsTheLibraryClock)
{
    // The test clock replaces the library clock while it exists, so the packed time is known
    // exactly.
    TestClock clock; // local time 2024-10-30 09:05:07
    EXPECT_EQ(packDeviceTime(), packTime({2024, 10, 30, 9, 5, 7}));
}

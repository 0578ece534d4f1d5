/*
 * Tests the text helpers of the configurator: IPv4 and MAC addresses, packed schedule times,
 * fixed-point values, packed device times shown relative to the device's date, state cells as HTML
 * divs, and trimming blanks.
 */
#include "ZelConfig/ValueText.h"

#include <gtest/gtest.h>

TEST(ValueText, AddressTexts)
{
    EXPECT_EQ(ipv4Text({0xC0, 0xA8, 0x01, 0xF0}), L"192.168.1.240");
    EXPECT_EQ(ipv4Text({0, 0, 0, 0}), L"0.0.0.0");
    EXPECT_EQ(macText({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(macText({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "FF:FF:FF:FF:FF:FF");
}

TEST(ValueText, ScheduleTimes)
{
    // The high byte is the hour and the low byte the minute, both in two digits: 0x17 is 23 and
    // 0x1E is 30.
    EXPECT_EQ(scheduleTimeText(0x0705), L"07:05");
    EXPECT_EQ(scheduleTimeText(0x171E), L"23:30");
    // An hour byte of 0xFF shows as "*"; 0x1E00 at 548 shows that other hours are printed as they
    // are.
    EXPECT_EQ(scheduleTimeText(0xFF05), L"*:05");
    EXPECT_EQ(scheduleTimeText(0x0000), L"00:00");
    EXPECT_EQ(scheduleTimeText(0x1E00), L"30:00");
}

TEST(ValueText, FixedPoint)
{
    const struct {
        int value;
        std::uint8_t decimals;
        const wchar_t* text;
    } cases[] = {
        {0, 1, L"0.0"},       {5, 1, L"0.5"},          {25, 1, L"2.5"},     {100, 1, L"10.0"},
        {65535, 1, L"6553.5"}, {7, 2, L"0.07"},         {123, 0, L"123"},    {2147483647, 3, L"2147483.647"},
        {7, 12, L"0.000000000007"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixedPointText(c.value, c.decimals), c.text) << c.value << " " << int(c.decimals);
}

TEST(ValueText, RelativeDeviceTimes)
{
    const DeviceDateTime today{2026, 3, 1, 12, 0, 0};
    const auto at = [](int year, int month, int day, int hour, int minute) {
        return packTime(DeviceDateTime{year, month, day, hour, minute, 0});
    };
    // The same day shows "today at"; another day of this year shows day.month without a leading
    // zero on the day; another year shows the full date.
    EXPECT_EQ(formatPackedTimeRelative(at(2026, 3, 1, 9, 5), today), L"сегодня в 9:05");
    EXPECT_EQ(formatPackedTimeRelative(at(2026, 2, 28, 23, 40), today), L"28.02 в 23:40");
    EXPECT_EQ(formatPackedTimeRelative(at(2022, 3, 7, 7, 0), today), L"2022.03.07 в 7:00");

    const DeviceDateTime mid{2026, 3, 15, 12, 0, 0};
    // On the 15th, the 14th shows as "yesterday at", the hour without a leading zero.
    EXPECT_EQ(formatPackedTimeRelative(at(2026, 3, 14, 0, 0), mid), L"вчера в 0:00");
    EXPECT_EQ(formatPackedTimeRelative(at(2026, 3, 3, 10, 59), mid), L"3.03 в 10:59");
    EXPECT_EQ(formatPackedTimeRelative(at(2025, 3, 15, 10, 59), mid), L"2025.03.15 в 10:59");
}

TEST(ValueText, StateCells)
{
    // The text is HTML-escaped; an empty text at 585 becomes two no-break spaces so the cell keeps
    // its size.
    EXPECT_EQ(divText(L"<b>", "tmp"), L"<div class=\"tmp\">&lt;b&gt;</div>");
    EXPECT_EQ(divText(L"", "unk"), L"<div class=\"unk\">&nbsp;&nbsp;</div>");
    EXPECT_EQ(divText(L"1", "on"), L"<div class=\"on\">1</div>");
}

TEST(ValueText, TrimmingStopsAtANul)
{
    // 8 characters, a NUL among them: \x01 counts as a blank at the front, while at the back only
    // the space after the NUL goes, since the NUL is not a blank and so \n stays.
    const std::wstring text(L" \t\x01" L"ab\n\0 ", 8);
    const auto trimmed = trimBlanks(qv4::TextCursor<wchar_t>(text.data(), text.data() + text.size()));
    EXPECT_EQ(trimmed.toString(), std::wstring(L"ab\n\0", 4));
}

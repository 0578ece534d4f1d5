/*
 * Tests timeZoneText and parseTimeZoneText, which turn a signed count of quarter hours into "sign
 * hours:minutes" text and read such text back into an int8_t.
 */
#include "ZelConfig/TimeZoneText.h"

#include <gtest/gtest.h>

TEST(TimeZoneText, ShowsSignHoursAndQuarterMinutes)
{
    EXPECT_EQ(timeZoneText(12), L"+3:00");
    EXPECT_EQ(timeZoneText(-2), L"-0:30");
    EXPECT_EQ(timeZoneText(0), L"+0:00");
    EXPECT_EQ(timeZoneText(23), L"+5:45");
    // -59 quarters are 14 hours and 3 quarters, shown as -14:45.
    EXPECT_EQ(timeZoneText(-59), L"-14:45");
    // -128 is still shown (-32:00) though the reader refuses anything past -14:00.
    EXPECT_EQ(timeZoneText(-128), L"-32:00");
}

TEST(TimeZoneText, ReadsValidZones)
{
    const struct {
        const wchar_t* text;
        int quarters;
    } cases[] = {
        {L"+3:00", 12}, {L"-0:30", -2}, {L"-14:45", -59}, {L"5:45", 23},  {L"-14:00", -56},
        {L"+13:45", 55}, {L"0:00", 0},  {L"-0:00", 0},    {L"03:015", 13},
    };
    for (const auto& c : cases) {
        // 99 lies outside the readable range, so a refusal at 271 is seen to leave it unchanged.
        std::int8_t q = 99;
        EXPECT_TRUE(parseTimeZoneText(c.text, q)) << c.text;
        EXPECT_EQ(q, c.quarters) << c.text;
    }
}

TEST(TimeZoneText, RefusesOtherTexts)
{
    // +14:00 and -15:00 fall outside -56 to 55 quarters; 4294967296 is one past the largest 32-bit
    // count.
    for (const wchar_t* text : {L"+14:00", L"-15:00", L"3:20", L"3 :00", L"3: 00", L"3", L"3:", L":30", L"",
                                L"+-3:00", L"3:00x", L"4294967296:00", L"3:00:00", L"++3:00"}) {
        std::int8_t q = 99;
        EXPECT_FALSE(parseTimeZoneText(text, q)) << text;
        EXPECT_EQ(q, 99) << text;
    }
}

TEST(TimeZoneText, EveryStoredZoneReadsBack)
{
    // -56 to 55 is the range the reader takes, -14:00 to +13:45; every value there must read back
    // equal.
    for (int q = -56; q <= 55; ++q) {
        const std::wstring text = timeZoneText(static_cast<std::int8_t>(q));
        std::int8_t back = 0;
        ASSERT_TRUE(parseTimeZoneText(text.c_str(), back)) << q;
        EXPECT_EQ(back, q);
    }
}

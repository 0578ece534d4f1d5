/*
 * Checks the texts the SIM status helpers give for signal quality, PIN state, activity,
 * registration and CME error codes, both for values with a text and for ones outside them.
 */
#include "ZelConfig/SimStatusText.h"

#include <gtest/gtest.h>

TEST(SimStatusText, SignalQualityInPercent)
{
    EXPECT_EQ(simSignalQualityText(31), L"100%");
    // On the 0 to 31 scale, 15 is 15/31 of the top, about 48 percent.
    EXPECT_EQ(simSignalQualityText(15), L"48%");
    EXPECT_EQ(simSignalQualityText(0), L"0%");
    EXPECT_EQ(simSignalQualityText(99), L"нет сигнала");
    // 32 and 0xFE, above the scale and unlike 99, give dashes.
    EXPECT_EQ(simSignalQualityText(32), L"---");
    EXPECT_EQ(simSignalQualityText(0xFE), L"---");
}

TEST(SimStatusText, StatesWithTextsAndUnknownOnes)
{
    EXPECT_EQ(simPinStateText(0), L"PIN-код не требуется");
    EXPECT_EQ(simPinStateText(6), L"PUK-код не установлен");
    EXPECT_EQ(simPinStateText(7), L"---");
    EXPECT_EQ(simActivityText(0), L"Готов к работе");
    EXPECT_EQ(simActivityText(1), L"---");
    EXPECT_EQ(simActivityText(4), L"Голосовое соединение");
    EXPECT_EQ(simRegistrationText(5), L"В роуминге");
    EXPECT_EQ(simRegistrationText(6), L"---");
}

TEST(SimStatusText, CmeErrorCodes)
{
    EXPECT_EQ(cmeErrorText(0), L"Phone failure");
    EXPECT_EQ(cmeErrorText(10), L"SIM not inserted");
    EXPECT_EQ(cmeErrorText(263), L"Invalid block");
    EXPECT_EQ(cmeErrorText(65535), L"OK");
    // A code without a text comes back as its digits; 65277 is 0xFEFD, one below 0xFEFE, so it
    // still shows as a number.
    EXPECT_EQ(cmeErrorText(8), L"8");
    EXPECT_EQ(cmeErrorText(65277), L"65277");
    EXPECT_EQ(cmeErrorText(0xFEFE), L"---") << "both bytes of a state never read";
}

/*
 * Checks InputScale's raw and value ranges by key and unit, its text by unit, and its refusal of
 * conversions outside the range. It also checks that every raw value of three scales comes back
 * unchanged after conversion to a value, to text and back to raw. Each table of cases is walked
 * with SCOPED_TRACE so that a failure names its case.
 */
#include "ZelHost/InputScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

namespace {

InputScale scaleOfUnit(char unit)
{
    // Key 2 with any unit: the formatting cases reach formatValue through it.
    return InputScale::forKey(2, unit);
}

} // namespace

TEST(InputScale, RangesByKeyAndUnit)
{
    struct Case
    {
        std::uint16_t key;
        char inputUnit;
        char unit;
        std::uint16_t rawMin, rawMax;
        double valueMin, valueMax;
    };
    const char none = InputScale::kNoUnit;
    // Keys 16 and 31 give the temperature range whatever the input unit: 40000 raw steps over 400
    // degrees, 100 steps per degree, with raw 22768 at -100. Keys 1 and 32 with '%' give the
    // unit-less identity range 0..1023.
    const std::vector<Case> cases = {
        {16, '%', 'T', 22768, 62768, -100.0, 300.0},
        {31, none, 'T', 22768, 62768, -100.0, 300.0},
        {2, '%', '%', 0, 1023, 0.0, 100.0},
        {15, 'F', 'F', 0, 1023, 0.0, 100.0},
        {3, '1', '1', 0, 100, 0.0, 100.0},
        {3, 'h', 'h', 0, 100, 0.0, 100.0},
        {4, 'C', 'C', 0, 1, 0.0, 1.0},
        {4, 'D', 'D', 0, 1, 0.0, 1.0},
        {4, 'K', 'K', 0, 1, 0.0, 1.0},
        {5, 'V', 'V', 0, 1023, 0.0, 5.0},
        {5, 'T', 'T', 0, 1023, 0.0, 1023.0},
        {5, none, none, 0, 1023, 0.0, 1023.0},
        {1, '%', none, 0, 1023, 0.0, 1023.0},
        {32, '%', none, 0, 1023, 0.0, 1023.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + c.inputUnit);
        InputScale s = InputScale::forKey(c.key, c.inputUnit);
        EXPECT_EQ(s.key, c.key);
        EXPECT_EQ(s.unit, c.unit);
        EXPECT_EQ(s.rawMin, c.rawMin);
        EXPECT_EQ(s.rawMax, c.rawMax);
        EXPECT_EQ(s.valueMin, c.valueMin);
        EXPECT_EQ(s.valueMax, c.valueMax);
    }
}

TEST(InputScale, FormatValueByUnit)
{
    struct Case
    {
        char unit;
        double value;
        const wchar_t* text;
    };
    // '%' and 'V' show three decimals, 'D', 'C' and no unit show none, and the other units show
    // two. 'D' cuts toward zero (7.9 gives 7, -7.9 gives -7), a tiny negative shows as "0.00", and
    // values of any size are clipped to 1e14 in magnitude.
    const std::vector<Case> cases = {
        {'%', 12.3456, L"12.346"},
        {'%', 0.0, L"0.000"},
        {'%', 0.0004, L"0.000"},
        {'%', 0.0005, L"0.001"},
        {'%', 99.9996, L"100.000"},
        {'V', 4.99, L"4.990"},
        {'V', 0.02, L"0.020"},
        {'T', 25.5, L"25.50"},
        {'T', -0.5, L"-0.50"},
        {'T', -100.0, L"-100.00"},
        {'T', 0.005, L"0.01"},
        {'T', -0.00001, L"0.00"},
        {'1', 7.0, L"7.00"},
        {'F', 33.333, L"33.33"},
        {'G', 1.234, L"1.23"},
        {'R', 1.235, L"1.24"},
        {'U', 1.0, L"1.00"},
        {'h', 55.55, L"55.55"},
        {'D', 7.9, L"7"},
        {'D', -7.9, L"-7"},
        {'C', 1.0, L"1"},
        {InputScale::kNoUnit, 1023.0, L"1023"},
        {'%', 1e300, L"100000000000000.000"},
        {'T', -1e300, L"-100000000000000.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.unit) + " " + std::to_string(c.value));
        EXPECT_EQ(scaleOfUnit(c.unit).formatValue(c.value), c.text);
    }
}

TEST(InputScale, ConversionsRefuseValuesOutsideTheRange)
{
    InputScale percent = scaleOfUnit('%');
    double value = -1;
    // Even when the conversion is refused, the output is still written, with the value checked
    // here.
    EXPECT_FALSE(percent.toValue(1024, value));
    EXPECT_EQ(value, 1024.0);
    EXPECT_TRUE(percent.toValue(1023, value));
    EXPECT_EQ(value, 100.0);

    std::uint16_t raw = 1;
    // Refused conversions still change raw, to the values checked; NaN is refused as well.
    EXPECT_FALSE(percent.toRaw(100.5, raw));
    EXPECT_EQ(raw, 100);
    EXPECT_FALSE(percent.toRaw(-3.0, raw));
    EXPECT_EQ(raw, 0);
    EXPECT_FALSE(percent.toRaw(1e9, raw));
    EXPECT_EQ(raw, 0);
    EXPECT_FALSE(percent.toRaw(std::nan(""), raw));
    // 100 % is the top of the range, raw 1023.
    EXPECT_TRUE(percent.toRaw(100.0, raw));
    EXPECT_EQ(raw, 1023);

    // Key 16 with no input unit is the temperature scale; -100.0 is its bottom, and 0.01 below it
    // is refused.
    InputScale temperature = InputScale::forKey(16, 0);
    EXPECT_FALSE(temperature.toRaw(-100.01, raw));
    EXPECT_TRUE(temperature.toRaw(-100.0, raw));
    EXPECT_EQ(raw, 22768);

    // A scale without a value range converts nothing.
    InputScale flat = percent;
    // An empty value range.
    flat.valueMax = flat.valueMin;
    EXPECT_FALSE(flat.toValue(5, value));
    EXPECT_FALSE(flat.toRaw(0.0, raw));
}

// The alarm-rule editor shows formatValue(toValue(raw)) and writes back
// toRaw of that text: an unchanged rule must keep every threshold.
TEST(InputScale, EveryRawValueSurvivesTheRoundTripThroughItsText)
{
    // Walks every raw value of each scale and parses each text with wcstod; a scale stops after
    // five failures so that a broken one does not flood the output.
    for (InputScale scale : {scaleOfUnit('%'), scaleOfUnit('V'), InputScale::forKey(20, 0)}) {
        SCOPED_TRACE(std::string(1, scale.unit));
        int failures = 0;
        for (unsigned raw = scale.rawMin; raw <= scale.rawMax && failures < 5; ++raw) {
            double value = 0;
            ASSERT_TRUE(scale.toValue(static_cast<std::uint16_t>(raw), value));
            std::wstring text = scale.formatValue(value);
            double shown = std::wcstod(text.c_str(), nullptr);
            std::uint16_t back = 0;
            if (!scale.toRaw(shown, back) || back != raw) {
                ++failures;
                ADD_FAILURE() << raw << " -> " << std::string(text.begin(), text.end()) << " -> " << back;
            }
        }
    }
}

/*
 * Tests the qv4 number-to-text helpers: doubles written with 15 significant digits in plain or
 * exponent form, unsigned values in bases 2 to 36, wide decimal and hex text, hex dumps, single
 * digit characters and hex-digit parsing. The two buffer writers fill a caller's char range and
 * return a length, which the local helpers turn into a std::string. Other tests call the writers
 * directly to check truncation into a short buffer and measuring with a null range.
 */
#include "qv4/core/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace {

// The string is built from the returned length rather than from a terminator; 64 chars hold every
// case in the tables below.
std::string doubleText(double value)
{
    char buffer[64] = {};
    const size_t length = qv4::numberToTextDouble(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, length);
}

std::string unsignedText(uint64_t value, unsigned base, bool upperCase)
{
    char buffer[80] = {};
    const size_t length = qv4::numberToTextUnsigned(buffer, buffer + sizeof buffer, value, base, upperCase);
    return std::string(buffer, length);
}

TEST(NumberText, DoubleTextTable)
{
    // The expectations fix the rules: 15 significant digits, plain form for magnitudes from 0.1 up
    // to just below 1e15, exponent form outside that range, and an exponent mantissa that always
    // has a dot ("1.0e15"). Negative zero prints as "0". For example, 123456789012345.6 rounds to
    // the 15 digits 123456789012346, which is still below 1e15, so it stays plain.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {0.5, "0.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123.456, "123.456"},
        {12345678901234.5, "12345678901234.5"},
        {1e14, "100000000000000"},
        {123456789012345.6, "123456789012346"},
        {1e15, "1.0e15"},
        {123456789012345678.0, "1.23456789012346e17"},
        {0.05, "5.0e-2"},
        {0.0123, "1.23e-2"},
        {1e-5, "1.0e-5"},
        {-1.5e-7, "-1.5e-7"},
        {1e300, "1.0e300"},
        {1e-300, "1.0e-300"},
        {DBL_MAX, "1.79769313486232e308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(doubleText(value), expected) << expected;
}

// 999999999999999.9 rounds to 1e15 and so takes exponent form. 0.09999999999999999 rounds up to
// 0.1 and stays plain. 0.099999999999999 has only 14 nines, keeps them, stays below 0.1 and so
// takes exponent form.
TEST(NumberText, DoubleFormIsChosenAfterRounding)
{
    // 15 significant digits carry these over to the next power of ten.
    EXPECT_EQ(doubleText(999999999999999.9), "1.0e15");
    EXPECT_EQ(doubleText(99999999999999.99), "100000000000000");
    EXPECT_EQ(doubleText(0.09999999999999999), "0.1");
    EXPECT_EQ(doubleText(0.099999999999999), "9.9999999999999e-2");
    EXPECT_EQ(doubleText(9.999999999999999e-3), "1.0e-2");
    EXPECT_EQ(doubleText(-9.9999999999999999), "-10");
}

TEST(NumberText, DoubleNonFiniteValues)
{
    EXPECT_EQ(doubleText(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(doubleText(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(doubleText(std::nan("")), "nan");
}

TEST(NumberText, DoubleKeepsWhatFitsAndMeasuresWithoutBuffer)
{
    // With a real buffer the return value counts only the chars kept: 3 of "-2.5". With a null
    // range it measures the full length, 6 for "123.25".
    char buffer[3] = {};
    EXPECT_EQ(qv4::numberToTextDouble(buffer, buffer + 3, -2.5), 3u);
    EXPECT_EQ(std::string(buffer, 3), "-2.");
    EXPECT_EQ(qv4::numberToTextDouble(nullptr, nullptr, 123.25), 6u);
}

TEST(NumberText, FloatTextWidensTheDoubleText)
{
    EXPECT_EQ(qv4::floatText(-2.5), L"-2.5");
    EXPECT_EQ(qv4::floatText(1e15), L"1.0e15");
    EXPECT_EQ(qv4::floatText(2.5f), L"2.5");
    // The float 0.1f is widened to a double first, so its binary error shows in all 15 digits.
    EXPECT_EQ(qv4::floatText(0.1f), L"0.100000001490116");
}

TEST(NumberText, UnsignedInAnyBase)
{
    EXPECT_EQ(unsignedText(255, 16, true), "FF");
    EXPECT_EQ(unsignedText(255, 16, false), "ff");
    EXPECT_EQ(unsignedText(0, 10, true), "0");
    EXPECT_EQ(unsignedText(35, 36, true), "Z");
    EXPECT_EQ(unsignedText(5, 2, true), "101");
    EXPECT_EQ(unsignedText(UINT64_MAX, 2, true), std::string(64, '1'));
    EXPECT_EQ(unsignedText(UINT64_MAX, 10, true), "18446744073709551615");
    // 258 taken as 8 bits is 2, so the value is written in binary.
    EXPECT_EQ(unsignedText(5, 2 + 256, true), "101") << "the base is taken as 8 bits";
}

TEST(NumberText, BadBaseWritesNothing)
{
    // 256 is rejected as well, since it is 0 when taken as 8 bits. A rejected base returns 0 and
    // leaves the buffer untouched.
    for (unsigned base : {0u, 1u, 37u, 256u}) {
        char buffer[8] = "xxxxxxx";
        EXPECT_EQ(qv4::numberToTextUnsigned(buffer, buffer + 8, 12, base, true), 0u) << base;
        EXPECT_STREQ(buffer, "xxxxxxx");
    }
}

TEST(NumberText, UnsignedKeepsWhatFitsAndMeasuresWithoutBuffer)
{
    char buffer[2] = {};
    // The output is cut to the two chars that fit, and the count reports 2 rather than 5.
    EXPECT_EQ(qv4::numberToTextUnsigned(buffer, buffer + 2, 12345, 10, true), 2u);
    EXPECT_EQ(std::string(buffer, 2), "12");
    EXPECT_EQ(qv4::numberToTextUnsigned(nullptr, nullptr, 12345, 10, true), 5u);
    EXPECT_EQ(qv4::numberToTextUnsigned(nullptr, nullptr, 7, 10, true), 1u);
}

TEST(NumberText, DecimalText)
{
    EXPECT_EQ(qv4::decimalText(int32_t(-5)), L"-5");
    EXPECT_EQ(qv4::decimalText(int32_t(0)), L"0");
    EXPECT_EQ(qv4::decimalText(INT32_MIN), L"-2147483648");
    EXPECT_EQ(qv4::decimalText(INT64_MIN), L"-9223372036854775808");
    EXPECT_EQ(qv4::decimalText(INT64_MAX), L"9223372036854775807");
    EXPECT_EQ(qv4::decimalText(UINT32_MAX), L"4294967295");
    EXPECT_EQ(qv4::decimalText(UINT64_MAX), L"18446744073709551615");
    EXPECT_EQ(qv4::decimalText(-7L), L"-7");
    EXPECT_EQ(qv4::decimalText(4000000000UL), L"4000000000");
}

// Two digits are written per byte of the argument's type, with leading zeros. Negative values show
// their two's-complement bits. Eight digits for 0xABCDUL match a 4-byte unsigned long.
TEST(NumberText, HexTextWidthFollowsTheType)
{
    EXPECT_EQ(qv4::hexText(uint8_t(0x0A)), L"0A");
    EXPECT_EQ(qv4::hexText(uint16_t(0x00AF)), L"00AF");
    EXPECT_EQ(qv4::hexText(int32_t(-1)), L"FFFFFFFF");
    EXPECT_EQ(qv4::hexText(uint32_t(0xBEEF)), L"0000BEEF");
    EXPECT_EQ(qv4::hexText(uint64_t(1)), L"0000000000000001");
    EXPECT_EQ(qv4::hexText(0xABCDUL), L"0000ABCD");
}

TEST(NumberText, HexDumpSeparatesBytesWithOneBlank)
{
    const uint8_t bytes[] = {0x01, 0xA0, 0xFF};
    EXPECT_EQ(qv4::hexDump(bytes, 2), L"01 A0");
    EXPECT_EQ(qv4::hexDump(bytes + 2, 1), L"FF");
    EXPECT_EQ(qv4::hexDump(bytes, 0), L"");
    EXPECT_EQ(qv4::hexDump(nullptr, 0), L"");
}

TEST(NumberText, DigitCharacters)
{
    EXPECT_EQ(qv4::digitChar(0, true), '0');
    EXPECT_EQ(qv4::digitChar(9, false), '9');
    EXPECT_EQ(qv4::digitChar(10, true), 'A');
    EXPECT_EQ(qv4::digitChar(10, false), 'a');
    EXPECT_EQ(qv4::digitChar(35, true), 'Z');
    // Values past 35 have no digit and yield '?'.
    EXPECT_EQ(qv4::digitChar(36, true), '?');
}

TEST(NumberText, HexDigitValues)
{
    // The neighbours of each accepted range ('/', ':', '@', 'G', 'g'), a char far outside ASCII
    // and NUL must all be refused.
    const std::pair<wchar_t, int> cases[] = {
        {L'0', 0}, {L'9', 9}, {L'A', 10}, {L'F', 15}, {L'a', 10}, {L'f', 15},
        {L'G', -1}, {L'g', -1}, {L'/', -1}, {L':', -1}, {L'@', -1}, {L'\xFF10', -1}, {L'\0', -1},
    };
    for (const auto& [c, expected] : cases) {
        // The 99 sentinel shows that a refused char leaves the output untouched.
        uint8_t value = 99;
        EXPECT_EQ(qv4::hexDigitValue(c, value), expected >= 0) << int(c);
        EXPECT_EQ(value, expected >= 0 ? expected : 99) << int(c);
    }
}

} // namespace

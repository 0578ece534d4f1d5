/*
 * Tests TextCursor::parseDouble through the parse helper, which runs it over a whole wide string
 * and reports success, the value and how many units the cursor moved. The cases fix which text
 * counts as a number and where reading stops. They also fix when the exponent makes the whole call
 * fail and how many significant digits are kept.
 */
#include "qv4/core/TextCursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Wide = qv4::TextCursor<wchar_t>;

struct Parsed {
    bool ok = false;
    double value = 0;
    size_t consumed = 0;
};

Parsed parse(const std::wstring& text)
{
    Wide cursor(text.data(), text.data() + text.size());
    Parsed result;
    // The value starts at -12345, so a failing call can be seen to leave it untouched.
    result.value = -12345;
    result.ok = cursor.parseDouble(result.value);
    result.consumed = static_cast<size_t>(cursor.begin() - text.data());
    return result;
}

TEST(TextCursorDouble, ReadsTypedNumbers)
{
    // Both ',' and '.' act as the decimal point, and reading stops at the first unit that cannot
    // continue the number: in "1,2.3" the '.' after the fraction ends it at 3 units, and in "3e2x"
    // the exponent ends before 'x'. An underflow such as "1e-400" still succeeds with 0.
    const struct {
        const wchar_t* text;
        double value;
        size_t consumed;
    } cases[] = {
        {L"12,5", 12.5, 4},
        {L"12.5", 12.5, 4},
        {L"-1e3", -1000, 4},
        {L"+2E-2", 0.02, 5},
        {L".5", 0.5, 2},
        {L"5.", 5, 2},
        {L"0123", 123, 4},
        {L"1.2.3", 1.2, 3},
        {L"1,2.3", 1.2, 3},
        {L"7x", 7, 1},
        {L"7 ", 7, 1},
        {L"3e2x", 300, 3},
        {L"25.5", 25.5, 4},
        {L"-0", 0, 2},
        {L"1e-400", 0, 6},
        {L"0e999999999", 0, 11},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_TRUE(p.ok) << c.text;
        EXPECT_DOUBLE_EQ(p.value, c.value) << c.text;
        EXPECT_EQ(p.consumed, c.consumed) << c.text;
    }
}

TEST(TextCursorDouble, FailsWithoutDigitsOrOnABadExponentAndStaysPut)
{
    // A missing or incomplete exponent fails the whole call rather than falling back to the
    // mantissa, so "1e" fails although "1" alone parses. Overflowing exponents such as "1e400" and
    // "2e308" fail too, while "1e308" succeeds.
    for (const wchar_t* text :
         {L"", L"1e", L"e5", L"1e+", L"1ex", L".", L"-", L"+.", L"x1", L"1e400", L"1e2147483648", L"2e308"}) {
        const Parsed p = parse(text);
        EXPECT_FALSE(p.ok) << text;
        EXPECT_EQ(p.value, -12345) << text;
        EXPECT_EQ(p.consumed, 0u) << text;
    }
    // The largest value that is still scaled once more.
    EXPECT_TRUE(parse(L"1.7976931348623158e307").ok);
    EXPECT_TRUE(parse(L"1e308").ok);
}

// 12345678901234567 has seventeen digits: the first sixteen are kept and the seventeenth only adds
// one to the exponent, giving 1234567890123456 × 10.
TEST(TextCursorDouble, KeepsSixteenSignificantDigits)
{
    // Further integer digits only raise the exponent; further fraction
    // digits are dropped. Leading zeros do not count.
    EXPECT_DOUBLE_EQ(parse(L"12345678901234567").value, 12345678901234560.0);
    EXPECT_NEAR(parse(L"1.23456789012345678").value, 1.234567890123456, 1e-14);
    // The twenty zeros after the point are not counted among the sixteen digits, so the single 1
    // survives as 1e-21.
    EXPECT_NEAR(parse(L"0.000000000000000000001").value, 1e-21, 1e-34);
}

TEST(TextCursorDouble, ANulEndsTheNumberAndIsConsumedOutsideTheExponent)
{
    const std::wstring mantissa(L"42\0" L"7", 4);
    Parsed p = parse(mantissa);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.value, 42);
    EXPECT_EQ(p.consumed, 3u);

    const std::wstring exponent(L"4e1\0" L"7", 5);
    p = parse(exponent);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.value, 40);
    // After the mantissa the NUL is consumed (2 digits plus the NUL), but after the exponent
    // digits it is not, so "4e1" consumes exactly its 3 units.
    EXPECT_EQ(p.consumed, 3u);
}

TEST(TextCursorDouble, AHugeNegativeExponentEndsInZeroQuickly)
{
    const Parsed p = parse(L"5e-2147483648");
    EXPECT_TRUE(p.ok);
    // An exponent of -2147483648 does not make the call fail; the value comes out 0.
    EXPECT_EQ(p.value, 0);
}

} // namespace

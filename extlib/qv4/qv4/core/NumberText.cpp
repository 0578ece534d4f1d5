/*
 * Renders integers and doubles as text, either into a caller's char buffer through putChar or as
 * wide strings built on top of those buffer writers. A double is rounded once by std::to_chars in
 * scientific form. Its digits and exponent are parsed back out of that text, and
 * numberToTextDouble picks fixed or exponent form from the rounded exponent. Hex texts are filled
 * from the low nibble upward into a string of the type's full width.
 */
#include "qv4/core/NumberText.h"

#include <charconv>
#include <cmath>

namespace qv4 {

namespace {

constexpr int kSignificantDigits = 15;
// With these bounds 0.5 stays in fixed form and 0.05 switches to exponent form.
constexpr int kLargestFixedExponent = 14;
constexpr int kSmallestFixedExponent = -1;

std::wstring widen(const char* text, size_t length)
{
    return std::wstring(text, text + length);
}

std::wstring unsignedText(uint64_t value)
{
    char buffer[24];
    // 24 characters hold the 20 digits of the largest uint64_t.
    return widen(buffer, numberToTextUnsigned(buffer, buffer + sizeof buffer, value, 10, true));
}

std::wstring hexDigits(uint64_t value, int digits)
{
    // Digits are written right to left, one nibble shifted out per step: 0x2A with 4 digits gives
    // "002A".
    std::wstring text(static_cast<size_t>(digits), L'0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<size_t>(i)] = static_cast<wchar_t>(digitChar(value & 0x0F, true));
    return text;
}

// The value rounded to 15 significant digits: the digits as characters and
// the decimal exponent of the first one.
struct RoundedDecimal {
    char digits[kSignificantDigits];
    int significant;   // digits without trailing zeros, at least 1
    int exponent;
};

RoundedDecimal roundTo15Digits(double magnitude)
{
    // Scientific text with 14 decimals: "d.dddddddddddddde[+-]xx".
    char text[32];
    // For 1234.5 this yields "1.23450000000000e+03".
    const auto result =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, kSignificantDigits - 1);
    RoundedDecimal rounded{};
    rounded.digits[0] = text[0];
    // The decimal point at text[1] is skipped: for 1234.5 the digits are 123450000000000 and
    // significant trims them to 5.
    for (int i = 1; i < kSignificantDigits; ++i)
        rounded.digits[i] = text[i + 1];
    rounded.significant = kSignificantDigits;
    while (rounded.significant > 1 && rounded.digits[rounded.significant - 1] == '0')
        --rounded.significant;
    // The sign follows the first digit, the point, the 14 decimals and the 'e', at offset 17;
    // from_chars reads the digits after it, as it does not take a '+'.
    const char* sign = text + kSignificantDigits + 2;
    int exponentDigits = 0;
    std::from_chars(sign + 1, result.ptr, exponentDigits);
    rounded.exponent = *sign == '-' ? -exponentDigits : exponentDigits;
    return rounded;
}

void putText(const char* text, char* buffer, const char* bufferEnd, size_t& length)
{
    while (*text != '\0')
        putChar(*text++, buffer, bufferEnd, length);
}

} // namespace

char digitChar(unsigned value, bool upperCase)
{
    if (value < 10)
        return static_cast<char>('0' + value);
    if (value < 36)
        return static_cast<char>((upperCase ? 'A' : 'a') + value - 10);
    return '?';
}

bool hexDigitValue(wchar_t c, uint8_t& value)
{
    if (c >= L'0' && c <= L'9')
        value = static_cast<uint8_t>(c - L'0');
    else if (c >= L'A' && c <= L'F')
        value = static_cast<uint8_t>(c - L'A' + 10);
    else if (c >= L'a' && c <= L'f')
        value = static_cast<uint8_t>(c - L'a' + 10);
    else
        return false;
    return true;
}

void putChar(char c, char* buffer, const char* bufferEnd, size_t& length)
{
    // A null buffer only counts, so a first pass can measure the size needed.
    if (!buffer) {
        ++length;
        return;
    }
    // Characters past the end are dropped and not counted, so the result is the number kept.
    if (length < static_cast<size_t>(bufferEnd - buffer))
        buffer[length++] = c;
}

size_t numberToTextUnsigned(char* buffer, const char* bufferEnd, uint64_t value, unsigned base, bool upperCase)
{
    // Only the low 8 bits of the base count: 266 acts as 10.
    const uint8_t radix = static_cast<uint8_t>(base);
    if (radix < 2 || radix > 36)
        return 0;
    size_t length = 0;
    // A single-digit value, zero included, is written here because the loop below writes nothing
    // for zero.
    if (value < radix) {
        putChar(digitChar(static_cast<unsigned>(value), upperCase), buffer, bufferEnd, length);
        return length;
    }
    // 64 slots fit the longest result, a 64-bit value in base 2; the digits come out least
    // significant first and are put back reversed.
    char scratch[64];
    int count = 0;
    for (; value != 0; value /= radix)
        scratch[count++] = digitChar(static_cast<unsigned>(value % radix), upperCase);
    while (count > 0)
        putChar(scratch[--count], buffer, bufferEnd, length);
    return length;
}

size_t numberToTextDouble(char* buffer, const char* bufferEnd, double value)
{
    size_t length = 0;
    // NaN is tested before the sign since value < 0 is false for it, so it never gets a '-'.
    if (std::isnan(value)) {
        putText("nan", buffer, bufferEnd, length);
        return length;
    }
    if (value < 0)
        putChar('-', buffer, bufferEnd, length);
    if (std::isinf(value)) {
        putText("inf", buffer, bufferEnd, length);
        return length;
    }

    // The form is chosen on the rounded value: 999999999999999.9 becomes 1.0e15.
    const RoundedDecimal rounded = roundTo15Digits(std::fabs(value));
    const int exponent = rounded.exponent;
    // 123456789012345678.0 rounds to exponent 17 and gives "1.23456789012346e17"; 0.05 has
    // exponent -2 and gives "5.0e-2".
    if (exponent < kSmallestFixedExponent || exponent > kLargestFixedExponent) {
        putChar(rounded.digits[0], buffer, bufferEnd, length);
        putChar('.', buffer, bufferEnd, length);
        // A single significant digit still gets ".0", so exponent form always shows a decimal
        // point.
        if (rounded.significant == 1)
            putChar('0', buffer, bufferEnd, length);
        for (int i = 1; i < rounded.significant; ++i)
            putChar(rounded.digits[i], buffer, bufferEnd, length);
        putChar('e', buffer, bufferEnd, length);
        if (exponent < 0)
            putChar('-', buffer, bufferEnd, length);
        char digits[8];
        const size_t count = numberToTextUnsigned(digits, digits + sizeof digits,
                                                  static_cast<uint64_t>(std::abs(exponent)), 10, true);
        for (size_t i = 0; i < count; ++i)
            putChar(digits[i], buffer, bufferEnd, length);
        return length;
    }

    // Fixed form: the digits of the whole part, then the decimals that are not trailing zeros.
    int next = 0;
    // Exponent -1 is a value below 1: the whole part is a lone '0' and every digit follows the
    // point, so 0.25 gives "0.25".
    if (exponent < 0)
        putChar('0', buffer, bufferEnd, length);
    else
        for (; next <= exponent; ++next)
            putChar(rounded.digits[next], buffer, bufferEnd, length);
    // Decimals appear only when a significant digit lies past the whole part, so 2.0 prints "2"
    // and 2.5 prints "2.5"; with an exponent of at most 14 the whole-part loop stays within the 15
    // digits, and 100 takes its zeros from them.
    if (next < rounded.significant) {
        putChar('.', buffer, bufferEnd, length);
        for (; next < rounded.significant; ++next)
            putChar(rounded.digits[next], buffer, bufferEnd, length);
    }
    return length;
}

std::wstring decimalText(int32_t value)
{
    return decimalText(static_cast<int64_t>(value));
}

std::wstring decimalText(int64_t value)
{
    if (value >= 0)
        return unsignedText(static_cast<uint64_t>(value));
    // The magnitude of the smallest value only fits unsigned.
    return L"-" + unsignedText(0 - static_cast<uint64_t>(value));
}

std::wstring decimalText(uint32_t value)
{
    return unsignedText(value);
}

std::wstring decimalText(uint64_t value)
{
    return unsignedText(value);
}

std::wstring hexText(uint8_t value)
{
    return hexDigits(value, 2);
}

std::wstring hexText(uint16_t value)
{
    return hexDigits(value, 4);
}

std::wstring hexText(int32_t value)
{
    // Negative values show their two's-complement bits: -1 gives FFFFFFFF.
    return hexDigits(static_cast<uint32_t>(value), 8);
}

std::wstring hexText(uint32_t value)
{
    return hexDigits(value, 8);
}

std::wstring hexText(uint64_t value)
{
    return hexDigits(value, 16);
}

std::wstring hexDump(const uint8_t* bytes, size_t count)
{
    std::wstring text;
    // Three characters per byte is one more than needed, since no blank follows the last byte.
    text.reserve(3 * count);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += L' ';
        text += static_cast<wchar_t>(digitChar(bytes[i] >> 4, true));
        text += static_cast<wchar_t>(digitChar(bytes[i] & 0x0F, true));
    }
    return text;
}

std::wstring floatText(float value)
{
    return floatText(static_cast<double>(value));
}

std::wstring floatText(double value)
{
    // At most a sign, 15 digits, a point and a short exponent are written, far below 256 bytes.
    char buffer[256] = {};
    return widen(buffer, numberToTextDouble(buffer, buffer + sizeof buffer, value));
}

} // namespace qv4

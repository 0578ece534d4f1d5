/*
 * Implements the TextCursor operations for narrow and wide text on top of a few unnamed helpers:
 * literalLength measures NUL-terminated literals, search finds a run of units by comparing at each
 * start, and digitValue maps a unit to a digit. Operations that must stay put on failure either
 * work on a copy named rest and assign it back only on success, or move m_cur only after the whole
 * match. The explicit instantiations at the end supply the definitions that the header declares
 * extern.
 */
#include "qv4/core/TextCursor.h"

#include <limits>

namespace qv4 {

namespace {

// Widens through the unsigned type of the same size, so a narrow byte above 0x7F, such as 0xE9,
// becomes 233 instead of being sign-extended to 0xFFFFFFE9.
template <typename Char>
uint32_t unitOf(Char c)
{
    return static_cast<std::make_unsigned_t<Char>>(c);
}

// A null literal measures 0, so every operation that takes a literal treats null exactly like an
// empty literal.
template <typename Char>
size_t literalLength(const Char* literal)
{
    size_t length = 0;
    if (literal != nullptr) {
        while (literal[length] != Char())
            ++length;
    }
    return length;
}

bool isAsciiLetter(uint32_t unit)
{
    return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z');
}

// The value of a digit in the base, or the base itself for any other unit.
uint32_t digitValue(uint32_t unit, uint32_t base)
{
    uint32_t value = base;
    if (unit >= '0' && unit <= '9')
        value = unit - '0';
    else if (unit >= 'a' && unit <= 'z')
        value = unit - 'a' + 10;
    else if (unit >= 'A' && unit <= 'Z')
        value = unit - 'A' + 10;
    // Letters map to 10 to 35 whatever the base, so in base 16 'f' gives 15 while 'g' gives 16,
    // which equals the base and ends the number; in base 10 every letter ends it.
    return value < base ? value : base;
}

template <typename Char, typename Equal>
bool unitsEqual(const Char* a, const Char* b, size_t count, Equal equal)
{
    for (size_t i = 0; i < count; ++i) {
        if (!equal(a[i], b[i]))
            return false;
    }
    return true;
}

template <typename Char>
bool sameUnit(Char a, Char b)
{
    return a == b;
}

// The first occurrence of [wanted, wanted + count) in [begin, end), or null.
template <typename Char>
const Char* search(const Char* begin, const Char* end, const Char* wanted, size_t count)
{
    // An empty pattern finds nothing rather than matching at the start, which is why find and
    // readUntil fail for an empty or null literal; the null begin covers the null cursor.
    if (count == 0 || begin == nullptr)
        return nullptr;
    // Tries each start from which count units still fit: over 5 units with count 2 the last start
    // tried is begin + 3.
    for (const Char* p = begin; static_cast<size_t>(end - p) >= count; ++p) {
        if (unitsEqual(p, wanted, count, sameUnit<Char>))
            return p;
    }
    return nullptr;
}

}  // namespace

// Flipping bit 0x20 maps an ASCII letter to its other case ('a' 0x61 to 'A' 0x41); the letter test
// on a keeps pairs such as '@' and '`', which also differ only in that bit, unequal.
template <typename Char>
bool charEqualsNoCase(Char a, Char b)
{
    if (a == b)
        return true;
    const uint32_t ua = unitOf(a);
    return isAsciiLetter(ua) && unitOf(b) == (ua ^ 0x20u);
}

template <typename Char>
TextCursor<Char>::TextCursor(const Char* text) : m_cur(text), m_end(text == nullptr ? nullptr : text + literalLength(text))
{
}

template <typename Char>
bool TextCursor<Char>::skipChar(Char c)
{
    if (isEmpty() || *m_cur != c)
        return false;
    ++m_cur;
    return true;
}

template <typename Char>
bool TextCursor<Char>::skipLiteral(const Char* literal)
{
    if (!startsWith(literal))
        return false;
    m_cur += literalLength(literal);
    return true;
}

template <typename Char>
bool TextCursor<Char>::startsWith(const Char* literal) const
{
    const size_t length = literalLength(literal);
    // The length test comes first so that unitsEqual never reads past m_end; an empty literal
    // always matches.
    return length <= size() && unitsEqual(m_cur, literal, length, sameUnit<Char>);
}

template <typename Char>
bool TextCursor<Char>::startsWithNoCase(const Char* literal) const
{
    const size_t length = literalLength(literal);
    return length <= size() && unitsEqual(m_cur, literal, length, charEqualsNoCase<Char>);
}

template <typename Char>
bool TextCursor<Char>::endsWith(const Char* literal) const
{
    const size_t length = literalLength(literal);
    return length <= size() && unitsEqual(m_end - length, literal, length, sameUnit<Char>);
}

template <typename Char>
bool TextCursor<Char>::endsWithChar(Char c) const
{
    return !isEmpty() && m_end[-1] == c;
}

template <typename Char>
bool TextCursor<Char>::equals(const Char* literal) const
{
    // Equal length plus a matching prefix means the whole text matches; "ab" against "abc" fails
    // on length before any unit is compared.
    return literalLength(literal) == size() && startsWith(literal);
}

template <typename Char>
bool TextCursor<Char>::equalsNoCase(const Char* literal) const
{
    return literalLength(literal) == size() && startsWithNoCase(literal);
}

template <typename Char>
TextCursor<Char> TextCursor<Char>::afterLast(Char c) const
{
    // Walks back from the end with p[-1] as the unit before p. A c in the last position gives
    // {end, end}, empty but not null, while no c at all gives the null cursor.
    for (const Char* p = m_end; p != m_cur; --p) {
        if (p[-1] == c)
            return TextCursor(p, m_end);
    }
    return TextCursor();
}

template <typename Char>
TextCursor<Char> TextCursor<Char>::afterFirst(const Char* literal) const
{
    const TextCursor found = find(literal);
    // Resumes after the match: "a=b=c" after "=" gives "b=c".
    return found.isNull() ? TextCursor() : TextCursor(found.m_end, m_end);
}

template <typename Char>
TextCursor<Char> TextCursor<Char>::find(const Char* literal) const
{
    // The literal is wrapped in a cursor over itself, so a null literal becomes the null cursor
    // with size 0, which search rejects.
    return findRange(TextCursor(literal));
}

template <typename Char>
TextCursor<Char> TextCursor<Char>::findRange(TextCursor wanted) const
{
    const Char* found = search(m_cur, m_end, wanted.m_cur, wanted.size());
    return found == nullptr ? TextCursor() : TextCursor(found, found + wanted.size());
}

template <typename Char>
bool TextCursor<Char>::readUntil(TextCursor& field, const Char* delimiter)
{
    // A delimiter at the current position yields an empty field and true.
    const Char* found = search(m_cur, m_end, delimiter, literalLength(delimiter));
    if (found == nullptr)
        return false;
    field = TextCursor(m_cur, found);
    m_cur = found;
    return true;
}

template <typename Char>
bool TextCursor<Char>::readFieldToEnd(TextCursor& field, const Char* delimiter)
{
    // Runs on the copy rest so that a failure leaves this cursor untouched. Only the first
    // delimiter counts: "ab;" with ";" gives "ab", but "a;b;" fails because "b;" remains after it.
    TextCursor rest = *this;
    TextCursor read;
    if (!rest.readUntil(read, delimiter) || !rest.skipLiteral(delimiter) || !rest.isEmpty())
        return false;
    field = read;
    *this = rest;
    return true;
}

template <typename Char>
template <typename UInt>
bool TextCursor<Char>::parseUnsigned(UInt& value, uint8_t base)
{
    // No sign, prefix or space is accepted; digits are read up to the first unit that is not a
    // digit in the base.
    if (base < 2 || base > 36 || isEmpty())
        return false;
    constexpr UInt kMax = std::numeric_limits<UInt>::max();
    UInt result = 0;
    const Char* p = m_cur;
    for (; p != m_end; ++p) {
        const uint32_t digit = digitValue(unitOf(*p), base);
        if (digit == base)
            break;
        // Overflow fails the whole parse rather than stopping short, and the test is exact: for
        // uint8_t, "255" passes since 25 <= (255 - 5) / 10 = 25, while "256" fails as 25 > (255 -
        // 6) / 10 = 24.
        if (result > (kMax - digit) / base)
            return false;
        result = static_cast<UInt>(result * base + digit);
    }
    // A text that starts with a non-digit, such as "x1", fails here without moving the cursor.
    if (p == m_cur)
        return false;
    value = result;
    m_cur = p;
    return true;
}

template <typename Char>
template <typename Int>
bool TextCursor<Char>::parseSigned(Int& value, uint8_t base)
{
    using UInt = std::make_unsigned_t<Int>;
    TextCursor rest = *this;
    // A '+' is tried only when there is no '-', so "-+5" and "+-5" both fail in parseUnsigned.
    const bool negative = rest.skipChar(Char('-'));
    if (!negative)
        rest.skipChar(Char('+'));
    UInt magnitude = 0;
    if (!rest.parseUnsigned(magnitude, base))
        return false;
    // Only a negative value may have a magnitude one past the type's maximum: for int32_t,
    // "-2147483648" passes against the limit 2147483648, and "2147483648" fails.
    const UInt limit = static_cast<UInt>(std::numeric_limits<Int>::max()) + (negative ? 1u : 0u);
    if (magnitude > limit)
        return false;
    // Two's complement: the negation of 2^(n-1) is the smallest value.
    value = static_cast<Int>(negative ? static_cast<UInt>(0u - magnitude) : magnitude);
    *this = rest;
    return true;
}

template <typename Char>
bool TextCursor<Char>::parseUInt8(uint8_t& value, uint8_t base)
{
    return parseUnsigned(value, base);
}

template <typename Char>
bool TextCursor<Char>::parseUInt16(uint16_t& value, uint8_t base)
{
    return parseUnsigned(value, base);
}

template <typename Char>
bool TextCursor<Char>::parseUInt32(uint32_t& value, uint8_t base)
{
    return parseUnsigned(value, base);
}

template <typename Char>
bool TextCursor<Char>::parseUInt64(uint64_t& value, uint8_t base)
{
    return parseUnsigned(value, base);
}

template <typename Char>
bool TextCursor<Char>::parseInt32(int32_t& value, uint8_t base)
{
    return parseSigned(value, base);
}

template <typename Char>
bool TextCursor<Char>::parseInt64(int64_t& value, uint8_t base)
{
    return parseSigned(value, base);
}

template <typename Char>
template <typename UInt>
bool TextCursor<Char>::parseWholeHex(UInt& value)
{
    // No "0x" prefix is taken: "0x1F" reads the 0, stops at 'x' and fails because text remains;
    // the value must also fit, so "100" fails for uint8_t.
    TextCursor rest = *this;
    UInt result = 0;
    if (!rest.parseUnsigned(result, 16) || !rest.isEmpty())
        return false;
    value = result;
    *this = rest;
    return true;
}

template <typename Char>
bool TextCursor<Char>::parseHexField(uint8_t& value)
{
    return parseWholeHex(value);
}

template <typename Char>
bool TextCursor<Char>::parseHexField(uint32_t& value)
{
    return parseWholeHex(value);
}

template <typename Char>
template <typename Index>
bool TextCursor<Char>::parseIndexToEnd(Index& index)
{
    // Moves the cursor as it goes, with no copy, so a failure may leave it past the '#'.
    if (!skipChar(Char('#')))
        return false;
    if constexpr (std::is_signed_v<Index>) {
        if (!parseSigned(index, 10))
            return false;
    } else {
        if (!parseUnsigned(index, 10))
            return false;
    }
    return isEmpty();
}

template <typename Char>
bool TextCursor<Char>::parseTagged(const Char* literal, uint8_t& address, uint16_t& index)
{
    // For "?LOG@3#100" with literal "?LOG", address is 3 and index 100, and the cursor is left at
    // "#100"; the address is a decimal uint8_t, so "@256" fails.
    if (!skipLiteral(literal) || !skipChar(Char('@')) || !parseUInt8(address))
        return false;
    // The index is read on a copy: the cursor stays after the address.
    TextCursor rest = *this;
    return rest.parseIndexToEnd(index);
}

template <typename Char>
bool TextCursor<Char>::parseTagged(const Char* literal, uint8_t& address, int32_t& index)
{
    // Here the index is read on this cursor itself, so on success it ends at the end of the text,
    // and a '-' sign is allowed.
    return skipLiteral(literal) && skipChar(Char('@')) && parseUInt8(address) && parseIndexToEnd(index);
}

template <typename Char>
bool TextCursor<Char>::parseTagged(const Char* literal, uint8_t& address)
{
    // Any text after the address, such as "#1", fails.
    return skipLiteral(literal) && skipChar(Char('@')) && parseUInt8(address) && isEmpty();
}

// The digits of a typed number are accumulated one by one in a double and the
// decimal exponent is applied by one multiplication or division per step, as
// the device tools have always read numbers; only the first 16 significant
// digits are kept.
template <>
bool TextCursor<wchar_t>::parseDouble(double& value)
{
    constexpr int kKeptDigits = 16;
    // One tenth of the largest double: a mantissa above it would overflow when multiplied by 10.
    constexpr double kLargestToScale = 1.7976931348623158e307;

    const wchar_t* p = m_cur;
    bool negative = false;
    if (p != m_end && (*p == L'+' || *p == L'-')) {
        negative = *p == L'-';
        ++p;
    }
    double mantissa = 0;
    int64_t exponent = 0;
    int counted = 0;
    bool anyDigit = false;
    bool nonZeroSeen = false;
    bool inFraction = false;
    while (p != m_end) {
        const wchar_t c = *p;
        if (c == L'\0') {
            ++p;
            break;
        }
        if (c == L'.' || c == L',') {
            // A second separator ends the number without being consumed, so "1.2.3" reads 1.2 and
            // stops at the second '.'.
            if (inFraction)
                break;
            inFraction = true;
        } else if (c >= L'0' && c <= L'9') {
            // The first digit counts even when it is 0, but later zeros count only after a
            // non-zero digit, so the leading zeros of "0.0001" use no kept digits.
            if (!anyDigit || nonZeroSeen)
                ++counted;
            anyDigit = true;
            if (counted <= kKeptDigits) {
                mantissa = mantissa * 10 + (c - L'0');
                if (inFraction)
                    --exponent;
            } else if (!inFraction) {
                ++exponent;
            }
            nonZeroSeen = nonZeroSeen || c != L'0';
        } else if ((c == L'e' || c == L'E') && anyDigit) {
            // 'e' is an exponent only after a digit; if parseInt32 fails, as for "1e" or "1e+",
            // the whole parse fails instead of ending the number before the 'e'.
            TextCursor rest(p + 1, m_end);
            int32_t written = 0;
            if (!rest.parseInt32(written))
                return false;
            exponent += written;
            p = rest.begin();
            break;
        } else {
            break;
        }
        ++p;
    }
    if (!anyDigit)
        return false;
    // Zero stays zero, so the steps stop there: a huge exponent costs nothing.
    for (; exponent > 0 && mantissa != 0; --exponent) {
        // Checked before each multiplication. Example: "1,5e2" gives mantissa 15 and exponent -1 +
        // 2 = 1, so one step makes 150.
        if (mantissa > kLargestToScale)
            return false;
        mantissa *= 10;
    }
    for (; exponent < 0 && mantissa != 0; ++exponent)
        mantissa /= 10;
    // "-0" gives negative zero. The cursor moves only here, so every failure above leaves it
    // unchanged.
    value = negative ? -mantissa : mantissa;
    m_cur = p;
    return true;
}

// Instantiating both classes instantiates their non-template members and, through them, the
// private parse templates they call.
template class TextCursor<char>;
template class TextCursor<wchar_t>;
template bool charEqualsNoCase<char>(char, char);
template bool charEqualsNoCase<wchar_t>(wchar_t, wchar_t);

}  // namespace qv4
